// The local config server: time.php, the install counter and the files under the root, on the
// program's HTTP server (app/http_server.h, on Boost.Beast), with the Graph stand-in beside them.
#include "app/config_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "app/graph_server.h"
#include "app/http_server.h"
#include "platform/log.h"

namespace app {
namespace {
namespace fs = std::filesystem;

static_assert(ConfigServer::kReadTimeoutSeconds == http::Server::kReadTimeoutSeconds);
static_assert(ConfigServer::kWriteTimeoutSeconds == http::Server::kWriteTimeoutSeconds);

// "d-M-yyyy#HH:mm:ss": day and month without leading zeros.
std::string TimeText(const engine::DateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d#%02d:%02d:%02d", t.Day(), t.Month(), t.Year(), t.Hour(), t.Minute(), t.Second());
    return text;
}

std::string ContentType(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".json") return "application/json";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// `inner` lies inside `root` (both canonical) and is not the root itself.
bool IsInside(const fs::path& root, const fs::path& inner) {
    auto r = root.begin(), i = inner.begin();
    for (; r != root.end(); ++r, ++i)
        if (i == inner.end() || *r != *i) return false;
    return i != inner.end();
}

// The part of a file of `size` bytes that `range` asks for, as [first, last]; none when the range
// is to be ignored (the whole file, 200); {1, 0} when it cannot be satisfied (416).
std::optional<std::pair<std::uint64_t, std::uint64_t>> Part(const http::ByteRange& range, std::uint64_t size) {
    constexpr std::pair<std::uint64_t, std::uint64_t> kUnsatisfiable{1, 0};
    if (range.first && range.last && *range.last < *range.first) return std::nullopt;  // not a range at all
    if (range.first) {
        if (*range.first >= size) return kUnsatisfiable;
        return std::pair{*range.first, range.last ? std::min(*range.last, size - 1) : size - 1};
    }
    if (*range.last == 0 || size == 0) return kUnsatisfiable;
    return std::pair{size - std::min(*range.last, size), size - 1};
}

}  // namespace

struct ConfigServer::State {
    fs::path rootPath;  // canonical
    std::string rootText;
    std::function<engine::DateTime()> clock;
    std::function<void(const ServedRequest&)> onRequest;
    std::shared_ptr<GraphStandIn> graph;

    mutable std::mutex mutex;  // guards the two below
    std::deque<ServedRequest> log;
    std::map<std::string, int> installs;

    std::unique_ptr<http::Server> server;  // last, so that it stops before the rest goes

    // 400: a path no file can have; 403: the path tries to leave the root; 404: nothing to serve.
    void ServeFile(const http::Request& req, http::Response& res) const {
        const std::string& path = req.path;
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
            res.status = 400;
            return;
        }
        fs::path relative;
        std::size_t at = 1;
        while (at <= path.size()) {
            std::size_t end = path.find('/', at);
            if (end == std::string::npos) end = path.size();
            std::string segment = path.substr(at, end - at);
            at = end + 1;
            if (segment.empty() || segment == ".") continue;
            if (segment == "..") {
                res.status = 403;
                return;
            }
            relative /= segment;
        }
        if (relative.empty()) {
            res.status = 404;
            return;
        }
        // Opened first, then checked: the check is on the file actually opened, so a file swapped
        // for a link between a check and the open cannot lead outside the root. Non-blocking, so
        // that a pipe placed in the root cannot hold the server.
        const int fd = ::open((rootPath / relative).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            res.status = 404;
            return;
        }
        FileCloser closer{fd};
        std::error_code ec;
        const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        if (ec) {
            res.status = 500;
            engine::Debug::LogError("Config server: cannot tell which file it opened for " + path);
            return;
        }
        if (!IsInside(rootPath, opened)) {
            res.status = 403;
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            res.status = 404;
            return;
        }
        // One range is answered with its part; a request with several has none here (a server
        // may ignore a Range header), so that a short request cannot ask for hundreds of copies
        // of a file in one reply. The file is streamed from the descriptor checked above.
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const auto part = req.range ? Part(*req.range, size) : std::nullopt;
        if (part && part->first > part->second) {
            res.status = 416;
            res.SetHeader("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        std::uint64_t first = 0, length = size;
        if (part) {
            res.status = 206;
            res.SetHeader("Content-Range", "bytes " + std::to_string(part->first) + "-" + std::to_string(part->second) + "/" +
                                               std::to_string(size));
            first = part->first;
            length = part->second - part->first + 1;
        } else {
            res.status = 200;
        }
        res.SetHeader("Accept-Ranges", "bytes");
        res.SetFile(closer.Release(), first, length, ContentType(opened));
    }

    void CountInstall(const http::Request& req, http::Response& res) {
        const std::string id = req.Param("gamesid");
        if (id.empty()) {
            res.status = 400;
            res.SetContent("gamesid missing", "text/plain");
            return;
        }
        int count;
        {
            std::lock_guard lock(mutex);
            count = ++installs[id];
        }
        res.SetContent(std::to_string(count), "text/plain");
    }

    void Record(const http::Request& req, const http::Response& res) {
        ServedRequest entry{req.method, req.path, req.target, res.status};
        {
            std::lock_guard lock(mutex);
            log.push_back(entry);
            while (log.size() > kRequestLogSize) log.pop_front();
        }
        if (onRequest) onRequest(entry);
    }
};

std::unique_ptr<ConfigServer> ConfigServer::Start(const std::string& root, int port) {
    ConfigServerOptions options;
    options.root = root;
    options.port = port;
    return Start(std::move(options));
}

std::unique_ptr<ConfigServer> ConfigServer::Start(ConfigServerOptions options) {
    std::unique_ptr<ConfigServer> made(new ConfigServer());
    State& s = *made->state_;
    std::error_code ec;
    s.rootPath = fs::canonical(options.root, ec);
    if (ec || !fs::is_directory(s.rootPath, ec)) {
        engine::Debug::LogError("Config server: " + options.root + " is not a folder");
        return nullptr;
    }
    s.rootText = s.rootPath.string();
    s.clock = options.clock ? std::move(options.clock) : std::function<engine::DateTime()>(&engine::DeviceClock::Now);
    s.onRequest = std::move(options.onRequest);

    s.server = std::make_unique<http::Server>(http::ServerOptions{.port = options.port, .name = "Config server"});
    http::Server& svr = *s.server;
    svr.Get("/time.php", [&s](const http::Request&, http::Response& res) { res.SetContent(TimeText(s.clock()), "text/plain"); });
    svr.Get("/gamedownload/installcount.php", [&s](const http::Request& req, http::Response& res) { s.CountInstall(req, res); });
    if (!options.graphFolder.empty()) s.graph = MountGraph(svr, options.graphFolder);
    svr.RoutePrefix("GET", "/", [&s](const http::Request& req, http::Response& res) { s.ServeFile(req, res); });
    // Recorded before the reply is written, so a client that has its answer finds it in the log.
    svr.OnAnswered([&s](const http::Request& req, const http::Response& res) { s.Record(req, res); });
    if (!svr.Start()) return nullptr;
    return made;
}

ConfigServer::ConfigServer() : state_(std::make_unique<State>()) {}

ConfigServer::~ConfigServer() { Stop(); }

int ConfigServer::port() const { return state_->server->port(); }
std::string ConfigServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }
const std::string& ConfigServer::root() const { return state_->rootText; }
void ConfigServer::Stop() {
    if (state_->server) state_->server->Stop();
}

std::vector<ServedRequest> ConfigServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return {state_->log.begin(), state_->log.end()};
}

int ConfigServer::CountRequests(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const auto& r : state_->log) n += r.path == path ? 1 : 0;
    return n;
}

int ConfigServer::InstallCount(const std::string& gameId) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->installs.find(gameId);
    return it == state_->installs.end() ? 0 : it->second;
}

}  // namespace app
