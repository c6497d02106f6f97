/*
 * Answers a small set of Graph-style HTTP routes from a folder holding users.json and a pictures
 * directory. Mounting loads the users once and then registers handlers that share one object. A
 * client first posts a user id to get a token, and the handlers for personal data turn that token
 * back into a user before doing anything else. Tokens and app requests live in memory behind one
 * mutex and are not written back to the folder, while the user table is only read after loading.
 */
#include "app/graph_server.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "app/http_server.h"
#include "platform/json.h"
#include "platform/log.h"

namespace app {
namespace fs = std::filesystem;
using engine::JsonValue;

namespace {

// One record per recipient: a request sent to three users becomes three of these, which each
// recipient lists and deletes separately.
struct StoredRequest {
    std::string id, from, to, message, created_time, data;
};

// Friendship is one-way here: the ids are those listed under this user, and they may name users
// that were not loaded.
struct GraphUser {
    std::string id, name;
    std::vector<std::string> friends;
};

// Accepts 1 to 64 ASCII letters, digits, underscores or hyphens, the same set the route patterns
// capture. Dots and slashes fail, so an id joined to ".png" stays a single file name.
bool IsId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return false;
    return true;
}

// Each byte gives two digits, high half first: 0xAF becomes "af", and 24 bytes make 48 characters.
// The device is per thread because handlers may run concurrently and a shared one would need a
// lock.
std::string RandomHex(std::size_t bytes) {
    static thread_local std::random_device device;
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned v = device() & 0xff;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

void Answer(http::Response& res, int status, const JsonValue& body) {
    res.status = status;
    res.SetContent(body.Dump(), "application/json");
}

// Wraps the fields in an outer "error" object. The code in the body is separate from the HTTP
// status: a bad token gives status 400 with code 190.
void GraphError(http::Response& res, int status, const std::string& message, const std::string& type, int code) {
    JsonValue e = JsonValue::MakeObject();
    e.set("message", message);
    e.set("type", type);
    e.set("code", code);
    e.set("fbtrace_id", "A" + RandomHex(8));
    JsonValue body = JsonValue::MakeObject();
    body.set("error", std::move(e));
    Answer(res, status, body);
}

}  // namespace

class GraphStandIn {
public:
    // The folder, app and users are filled before any route exists and not changed afterwards, so
    // handlers read them without the mutex. Changing them while serving would need locking.
    fs::path folder;
    JsonValue app = JsonValue::MakeObject();
    std::map<std::string, GraphUser> users;

    std::mutex mutex;                           // guards the three below
    std::map<std::string, std::string> tokens;  // token -> user id
    std::vector<StoredRequest> requests;
    int nextRequest = 1;

    // Fails only when the file can't be opened or its top level is not an object, with the reason
    // in `why`. Smaller gaps are tolerated: a missing user list gives no users, and a missing app
    // leaves an empty object.
    bool Load(std::string& why) {
        std::ifstream in(folder / "users.json", std::ios::binary);
        if (!in) {
            why = "has no users.json";
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto doc = JsonValue::Parse(text);
        if (!doc || !doc->isObject()) {
            why = "users.json is not a JSON object";
            return false;
        }
        if (const JsonValue* a = doc->find("app"); a && a->isObject()) app = *a;
        for (const JsonValue& u : doc->find("users") ? doc->find("users")->asArray() : JsonValue::Array{}) {
            GraphUser user{u.find("id") ? u.find("id")->asString() : "", u.find("name") ? u.find("name")->asString() : "", {}};
            // Skipping here also drops the user's stored requests, since they are read further
            // down.
            if (!IsId(user.id)) continue;
            engine::json::Get(u, "friends", user.friends);
            if (const JsonValue* list = u.find("apprequests"))
                for (const JsonValue& r : list->asArray()) {
                    StoredRequest s;
                    engine::json::Get(r, "id", s.id);
                    engine::json::Get(r, "from", s.from);
                    engine::json::Get(r, "message", s.message);
                    engine::json::Get(r, "created_time", s.created_time);
                    engine::json::Get(r, "data", s.data);
                    // The recipient is the user whose entry holds the request, so a "to" field in
                    // the file has no effect.
                    s.to = user.id;
                    if (IsId(s.id)) requests.push_back(s);
                }
            // A repeated id replaces the earlier user, though requests read from both entries
            // stay. The key is looked up before the move assignment empties `user`.
            users[user.id] = std::move(user);
        }
        return true;
    }

    // The user a request acts for, or "" after answering with Graph's error.
    std::string Caller(const http::Request& req, http::Response& res) {
        std::string token;
        const std::string auth = req.Header("Authorization");
        // rfind from position 0 is a prefix test, so "Bearer abc" yields "abc". The match is
        // case-sensitive, and any other scheme leaves the token empty.
        for (const char* scheme : {"Bearer ", "OAuth "})
            if (auth.rfind(scheme, 0) == 0) token = auth.substr(std::string(scheme).size());
        if (token.empty()) {
            GraphError(res, 400, "An active access token must be used to query information about the current user.",
                       "OAuthException", 2500);
            return "";
        }
        // The lock ends on return and the id is handed back as a copy. Handlers must therefore
        // call this before locking the mutex themselves, as it is not recursive.
        std::lock_guard lock(mutex);
        auto it = tokens.find(token);
        if (it == tokens.end()) {
            GraphError(res, 400, "Invalid OAuth access token - Cannot parse access token", "OAuthException", 190);
            return "";
        }
        return it->second;
    }

    // An unknown id still gives an object, with an empty name, so a request whose sender is not in
    // the user table can be listed.
    JsonValue UserJson(const std::string& id) const {
        JsonValue u = JsonValue::MakeObject();
        auto it = users.find(id);
        u.set("name", it == users.end() ? "" : it->second.name);
        u.set("id", id);
        return u;
    }

    // Only loaded ids get a token, and those are never empty, which is what lets Caller use "" to
    // mean failure. Asking again adds another token and leaves earlier ones working.
    void IssueToken(const http::Request& req, http::Response& res) {
        const std::string user = req.Param("user_id");
        if (!users.count(user)) {
            GraphError(res, 400, "Error validating application. Unknown user.", "OAuthException", 101);
            return;
        }
        const std::string token = RandomHex(24);
        {
            std::lock_guard lock(mutex);
            tokens[token] = user;
        }
        JsonValue body = JsonValue::MakeObject();
        body.set("access_token", token);
        body.set("token_type", "bearer");
        body.set("expires_in", 5183944);
        Answer(res, 200, body);
    }

    void Me(const http::Request& req, http::Response& res) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        Answer(res, 200, UserJson(me));
    }

    // Returns a description of the picture rather than its bytes; the url inside leads to
    // PictureFile. The id is taken by value because "me" is replaced by the caller's own id.
    void Picture(const http::Request& req, http::Response& res, std::string id) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        if (id == "me") id = me;
        if (!users.count(id)) {
            GraphError(res, 400, "Unsupported get request. Object with ID '" + id + "' does not exist.", "GraphMethodException",
                       100);
            return;
        }
        const bool hasPicture = fs::is_regular_file(folder / "pictures" / (id + ".png"));
        JsonValue data = JsonValue::MakeObject();
        data.set("height", 128);
        data.set("is_silhouette", !hasPicture);
        // Echoing the Host header gives the client a url with the host and port it already used.
        // For user 42 with a picture the path ends in "42.png", otherwise in "silhouette.png".
        const std::string host = req.Header("Host");
        data.set("url", "http://" + (host.empty() ? std::string("127.0.0.1") : host) + "/graph/pictures/" +
                            (hasPicture ? id : std::string("silhouette")) + ".png");
        data.set("width", 128);
        JsonValue body = JsonValue::MakeObject();
        body.set("data", std::move(data));
        Answer(res, 200, body);
    }

    void Friends(const http::Request& req, http::Response& res) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        JsonValue data = JsonValue::MakeArray();
        // The lookup cannot throw, since tokens are issued only for known users and users are not
        // removed. Friends missing from the table are left out, and the total counts only those
        // listed.
        for (const std::string& f : users.at(me).friends)
            if (users.count(f)) data.push_back(UserJson(f));
        JsonValue summary = JsonValue::MakeObject();
        summary.set("total_count", static_cast<std::int64_t>(data.size()));
        JsonValue body = JsonValue::MakeObject();
        body.set("data", std::move(data));
        body.set("summary", std::move(summary));
        Answer(res, 200, body);
    }

    void Requests(const http::Request& req, http::Response& res) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        JsonValue data = JsonValue::MakeArray();
        // Taken after Caller has released the same mutex, and held while the list is copied into
        // JSON so that a concurrent send or delete cannot invalidate the loop.
        std::lock_guard lock(mutex);
        for (const StoredRequest& r : requests) {
            if (r.to != me) continue;
            JsonValue o = JsonValue::MakeObject();
            o.set("application", app);
            o.set("created_time", r.created_time);
            if (!r.data.empty()) o.set("data", r.data);
            o.set("from", UserJson(r.from));
            o.set("to", UserJson(r.to));
            o.set("id", r.id);
            o.set("message", r.message);
            data.push_back(std::move(o));
        }
        JsonValue body = JsonValue::MakeObject();
        body.set("data", std::move(data));
        Answer(res, 200, body);
    }

    // Stores one request per valid recipient. Malformed and unknown ids are dropped silently: with
    // users 7 and 9 loaded, "7,,x!,9" goes to 7 and 9. It is an error only when nobody is left.
    void Send(const http::Request& req, http::Response& res) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        std::vector<std::string> to;
        std::stringstream list(req.Param("to"));
        for (std::string id; std::getline(list, id, ',');)
            if (IsId(id) && users.count(id)) to.push_back(id);
        if (to.empty()) {
            GraphError(res, 400, "(#100) Param to must be a list of friends", "OAuthException", 100);
            return;
        }
        JsonValue body = JsonValue::MakeObject();
        JsonValue recipients = JsonValue::MakeArray();
        std::lock_guard lock(mutex);
        // Counter 1 with random digits "3fa9" gives "100003fa9", stored for user 7 as
        // "100003fa9_7". The suffix has a fixed length, so the counter alone keeps sent ids
        // distinct. The reply carries the id without the recipient part.
        const std::string id = std::to_string(nextRequest++) + "0000" + RandomHex(4).substr(0, 4);
        for (const std::string& t : to) {
            requests.push_back({id + "_" + t, me, t, req.Param("message"), "2026-01-01T00:00:00+0000", ""});
            recipients.push_back(t);
        }
        body.set("request", id);
        body.set("to", std::move(recipients));
        Answer(res, 200, body);
    }

    // Expects the full stored id, recipient part included. A request addressed to someone else
    // gets the same answer as one that does not exist.
    void Delete(const http::Request& req, http::Response& res, const std::string& id) {
        const std::string me = Caller(req, res);
        if (me.empty()) return;
        std::lock_guard lock(mutex);
        for (auto it = requests.begin(); it != requests.end(); ++it)
            if (it->id == id && it->to == me) {
                // Erasing invalidates the iterator, so the handler answers and returns instead of
                // continuing the loop.
                requests.erase(it);
                JsonValue body = JsonValue::MakeObject();
                body.set("success", true);
                Answer(res, 200, body);
                return;
            }
        GraphError(res, 400, "Unsupported delete request. Object with ID '" + id + "' does not exist.", "GraphMethodException",
                   100);
    }

    // Needs no token, unlike the description route. "silhouette" arrives here like any other id,
    // so that image has to be in the pictures folder too; an absent file gives a bare 404 without
    // a JSON error.
    void PictureFile(const std::string& id, http::Response& res) const {
        const fs::path file = folder / "pictures" / (id + ".png");
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            res.status = 404;
            return;
        }
        res.SetContent(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "image/png");
    }
};

// The handlers keep a raw pointer, so the caller must hold the returned object for as long as the
// server can run them. When loading fails the result is null and no route has been added.
std::shared_ptr<GraphStandIn> MountGraph(http::Server& svr, const std::string& folder) {
    auto graph = std::make_shared<GraphStandIn>();
    graph->folder = folder;
    std::string why;
    if (!graph->Load(why)) {
        engine::Debug::LogError("Graph stand-in: " + folder + " " + why + "; no Graph routes");
        return nullptr;
    }
    GraphStandIn* g = graph.get();
    svr.Post("/graph/oauth/access_token", [g](const http::Request& req, http::Response& res) { g->IssueToken(req, res); });
    svr.Get("/graph/me", [g](const http::Request& req, http::Response& res) { g->Me(req, res); });
    for (const char* path : {"/graph/me/friends", "/graph/me/friends/"})
        svr.Get(path, [g](const http::Request& req, http::Response& res) { g->Friends(req, res); });
    for (const char* path : {"/graph/me/apprequests", "/graph/me/apprequests/"})
        svr.Get(path, [g](const http::Request& req, http::Response& res) { g->Requests(req, res); });
    svr.Post("/graph/apprequests", [g](const http::Request& req, http::Response& res) { g->Send(req, res); });
    svr.RouteMatching("GET", R"(/graph/pictures/([A-Za-z0-9_-]{1,64})\.png)",
                      [g](const http::Request& req, http::Response& res) { g->PictureFile(req.matches[1], res); });
    svr.RouteMatching("GET", R"(/graph/([A-Za-z0-9_-]{1,64})/picture)",
                      [g](const http::Request& req, http::Response& res) { g->Picture(req, res, req.matches[1]); });
    svr.RouteMatching("DELETE", R"(/graph/([A-Za-z0-9_-]{1,64}))",
                      [g](const http::Request& req, http::Response& res) { g->Delete(req, res, req.matches[1]); });
    // This prefix also covers the GET paths above, so it comes last, turning leftover ones into a
    // Graph error. Other methods are not caught here.
    svr.RoutePrefix("GET", "/graph/", [](const http::Request&, http::Response& res) {
        GraphError(res, 400, "Unknown path components", "OAuthException", 2500);
    });
    return graph;
}

}  // namespace app
