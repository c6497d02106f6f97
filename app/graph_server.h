#pragma once
// A stand-in for the Graph API, served by the local config server under "/graph" from a folder
// of authored data:
//
//   <folder>/users.json          {"app": {id, name, category, link},
//                                 "users": [{"id", "name", "friends": [ids],
//                                            "apprequests": [{"id", "from", "message",
//                                                             "created_time", "data"}]}]}
//   <folder>/pictures/<id>.png   profile pictures (128 x 128)
//
// Routes (the Graph paths the game uses, and the ones the sandbox client needs):
//   POST /graph/oauth/access_token     client_id, user_id: issues an access token (the log-in
//                                      dialog's last step); tokens live in memory only
//   GET  /graph/me?fields=name         the player
//   GET  /graph/<id|me>/picture?...redirect=false   {"data": {"url", "width", "height", ...}}
//   GET  /graph/me/friends             friends who play: {"data": [{"name", "id"}], ...}
//   GET  /graph/me/apprequests         requests received: {"data": [AppRequest]}
//   POST /graph/apprequests            to (ids, comma separated), message: sends a request
//   DELETE /graph/<request id>         deletes a request the player received
//   GET  /graph/pictures/<id>.png      a picture file (no token: picture addresses are public)
//
// Every route but the token endpoint and the pictures needs "Authorization: Bearer <token>" with a
// token this server issued; otherwise the answer is Graph's own error shape, {"error": {"message",
// "type": "OAuthException", "code": 190, ...}}, status 400. Tokens are taken from the header only,
// never from the address, which the server's request log shows.
#include <memory>
#include <string>

namespace app {

namespace http {
class Server;
}

class GraphStandIn;

// Adds the routes to `server` (before its catch-all file route); they use the stand-in, which
// must outlive the server. Nothing (and a log line) when the folder has no readable users.json.
std::shared_ptr<GraphStandIn> MountGraph(http::Server& server, const std::string& folder);

}  // namespace app
