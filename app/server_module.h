#pragma once
// The boundary between the program and the server module (libstuntline-server.so), the shared
// object that holds the HTTP server of the local config server and the Graph stand-in. Only a run
// that serves something loads it (app/server_module_loader.h), so only such a run pays for the
// HTTP library and what it links (TLS, compression).
//
// Program and module are built together, by the same compiler, from this header: C++ types cross
// the boundary as they are. A module is used only when its kAbiVersion is the program's. Bump it
// with any change to this header.
//
// The module keeps no global state of the program's: it has no log book and no device clock of its
// own. What it needs of the host comes in explicitly: the Host table, and the time text in Options.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ServedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    int status = 0;
};

namespace server_module {

inline constexpr int kAbiVersion = 1;
// The module's file, looked for beside the program and in the build's own folder.
inline constexpr const char* kFileName = "libstuntline-server.so";
// Its one exported symbol: `extern "C" const Entry* stuntline_server_module()`.
inline constexpr const char* kEntryPoint = "stuntline_server_module";

// The server's limits (app::ConfigServer names them to its callers).
inline constexpr std::size_t kRequestLogSize = 10000;
inline constexpr int kReadTimeoutSeconds = 2;
inline constexpr int kWriteTimeoutSeconds = 5;

// What the module may call in the program. Called on server threads.
struct Host {
    void (*logError)(std::string_view text) = nullptr;  // one line into the program's log
};

// app::ConfigServerOptions as the module takes them (see app/config_server.h).
struct Options {
    std::string root;
    int port = 0;
    std::function<std::string()> timeText;  // the body of /time.php, at each request
    std::string graphFolder;
    std::function<void(const ServedRequest&)> onRequest;
    int workers = 64;
};

// A listening server; app::ConfigServer forwards to it.
class Server {
public:
    virtual ~Server() = default;  // stops first
    [[nodiscard]] virtual int port() const = 0;
    [[nodiscard]] virtual const std::string& root() const = 0;
    virtual void Stop() = 0;
    [[nodiscard]] virtual std::vector<ServedRequest> Requests() const = 0;
    [[nodiscard]] virtual int CountRequests(std::string_view path) const = 0;
    [[nodiscard]] virtual int InstallCount(const std::string& gameId) const = 0;
};

struct Entry {
    int abiVersion = 0;  // first, so that any module's can be read
    // Listening when it returns; null (and one line through host.logError) when the root is not a
    // folder or the port cannot be bound.
    Server* (*start)(const Host& host, Options options) = nullptr;
};

using EntryPoint = const Entry* (*)();

}  // namespace server_module
}  // namespace app
