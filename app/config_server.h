#pragma once
// The local configuration server: the publisher's web side, run inside the program on loopback.
//
// It answers
//   GET /time.php                                  the current time as "d-M-yyyy#HH:mm:ss"
//                                                  (day and month without leading zeros)
//   GET /gamedownload/installcount.php?gamesid=ID  counts one install of game ID; answers the
//                                                  new count as text (400 without an ID)
//   GET /<path>                                    a file under the root folder (the two
//                                                  configuration documents, pictures)
// Files outside the root can never be reached: ".." segments are refused, and a file that turns
// out, once opened, to lie outside the root (reached through a symbolic link) is refused as
// well. Folders are not listed. A Range header with one range is answered with 206 and that
// part (416 when the file has no such part); one with several ranges is ignored (the whole file,
// 200). Files are streamed from the descriptor that was checked, never read whole. A request that
// stalls, or never comes, is dropped after kReadTimeoutSeconds, and a reply whose client stops
// taking it is dropped after kWriteTimeoutSeconds without progress; neither holds up any other
// client (app/http_server.h). Only 127.0.0.1 is bound, so the server is unreachable from other
// machines.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace app {

struct ServedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    int status = 0;
};

struct ConfigServerOptions {
    std::string root;                         // folder whose files are served
    int port = 0;                             // 0: any free port
    std::function<engine::DateTime()> clock;  // what /time.php tells; empty: the device clock
    // A folder of Graph stand-in data (app/graph_server.h) served under "/graph"; empty: none.
    std::string graphFolder;
    // Called for every answered request, on the server's thread.
    std::function<void(const ServedRequest&)> onRequest;
};

class ConfigServer {
public:
    // Listening when it returns; nothing (and a log line) when the root is not a folder or the
    // port cannot be bound.
    static std::unique_ptr<ConfigServer> Start(ConfigServerOptions options);
    static std::unique_ptr<ConfigServer> Start(const std::string& root, int port = 0);
    ~ConfigServer();
    ConfigServer(const ConfigServer&) = delete;
    ConfigServer& operator=(const ConfigServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    [[nodiscard]] std::string baseUrl() const;
    [[nodiscard]] const std::string& root() const;
    // Stops listening; waits for requests being answered. Safe to call twice.
    void Stop();

    // The most recent answered requests (at most kRequestLogSize), oldest first.
    [[nodiscard]] std::vector<ServedRequest> Requests() const;
    // How many logged requests had this decoded path (query ignored).
    [[nodiscard]] int CountRequests(std::string_view path) const;
    // Installs counted for a game id since the server started.
    [[nodiscard]] int InstallCount(const std::string& gameId) const;

    static constexpr std::size_t kRequestLogSize = 10000;
    static constexpr int kReadTimeoutSeconds = 2;
    static constexpr int kWriteTimeoutSeconds = 5;

private:
    struct State;
    ConfigServer();
    std::unique_ptr<State> state_;
};

// `stuntline serve`: runs a server on 127.0.0.1:port (0: any free port) for `root` until SIGINT
// or SIGTERM, printing its address and each request. Returns the process exit code.
// `clock`: the fixed time /time.php tells; none: the machine's local time at each request.
int ServeMain(int port, const std::string& root, std::optional<engine::DateTime> clock = std::nullopt);

}  // namespace app
