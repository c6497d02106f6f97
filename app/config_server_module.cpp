// The server module: the local config server and the Graph stand-in on cpp-httplib, built as a
// shared object that the program loads when it first serves (app/server_module.h). This file and
// app/graph_server.cpp are the only code that sees the HTTP library.
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app/graph_server.h"
#include "app/server_module.h"

namespace app {
namespace {
namespace fs = std::filesystem;
using server_module::Host;
using server_module::Options;

// Serves each connection on the thread that accepted it, one after the other: for a server with a
// single client on loopback, which has no use for a pool of idle threads (and a hop to one).
class AnswerOnAcceptingThread final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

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
    ~FileCloser() { ::close(fd); }
};

bool ReadAll(int fd, std::string& out) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// `inner` lies inside `root` (both canonical) and is not the root itself.
bool IsInside(const fs::path& root, const fs::path& inner) {
    auto r = root.begin(), i = inner.begin();
    for (; r != root.end(); ++r, ++i)
        if (i == inner.end() || *r != *i) return false;
    return i != inner.end();
}

class HttpServer final : public server_module::Server {
public:
    explicit HttpServer(Host hostTable) : host(hostTable) {}
    ~HttpServer() override { Stop(); }

    int port() const override { return boundPort; }
    const std::string& root() const override { return rootText; }
    void Stop() override;
    std::vector<ServedRequest> Requests() const override;
    int CountRequests(std::string_view path) const override;
    int InstallCount(const std::string& gameId) const override;

    bool Listen(Options options);

    const Host host;
    fs::path rootPath;  // canonical
    std::string rootText;
    int boundPort = 0;
    std::function<std::string()> timeText;
    std::function<void(const ServedRequest&)> onRequest;
    httplib::Server server;
    std::thread thread;
    std::mutex stopMutex;
    bool stopped = false;

    mutable std::mutex mutex;  // guards the two below
    std::deque<ServedRequest> log;
    std::map<std::string, int> installs;
    std::shared_ptr<GraphStandIn> graph;

    // 403: the path tries to leave the root; 404: nothing to serve there.
    void ServeFile(const httplib::Request& req, httplib::Response& res) const {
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
        // that a pipe placed in the root cannot hold a worker.
        const int fd = ::open((rootPath / relative).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            res.status = 404;
            return;
        }
        const FileCloser closer{fd};
        std::error_code ec;
        const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        if (ec) {
            res.status = 500;
            host.logError("Config server: cannot tell which file it opened for " + path);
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
        std::string body;
        if (!ReadAll(fd, body)) {
            res.status = 500;
            return;
        }
        // One range at most gets here (see Start). It is brought within the file here, so the
        // library, which cuts the body to it, also states the part's true end.
        if (!req.ranges.empty()) {
            auto& ranges = const_cast<httplib::Request&>(req).ranges;
            const auto [first, last] = ranges.front();
            const auto size = static_cast<ssize_t>(body.size());
            if (first >= 0 && last >= 0 && last < first) {
                ranges.clear();  // not a range at all: ignored
            } else if (first >= 0 ? first >= size : last <= 0 || size == 0) {
                ranges.clear();
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                return;
            } else if (first >= 0) {
                ranges.front() = {first, last < 0 || last >= size ? size - 1 : last};
            } else {
                ranges.front() = {std::max<ssize_t>(0, size - last), size - 1};
            }
        }
        res.status = req.ranges.empty() ? 200 : 206;
        res.set_content(std::move(body), ContentType(opened).c_str());
    }

    void CountInstall(const httplib::Request& req, httplib::Response& res) {
        std::string id = req.has_param("gamesid") ? req.get_param_value("gamesid") : std::string();
        if (id.empty()) {
            res.status = 400;
            res.set_content("gamesid missing", "text/plain");
            return;
        }
        int count;
        {
            std::lock_guard lock(mutex);
            count = ++installs[id];
        }
        res.set_content(std::to_string(count), "text/plain");
    }

    void Record(const httplib::Request& req, const httplib::Response& res) {
        ServedRequest entry{req.method, req.path, req.target, res.status};
        {
            std::lock_guard lock(mutex);
            log.push_back(entry);
            while (log.size() > server_module::kRequestLogSize) log.pop_front();
        }
        if (onRequest) onRequest(entry);
    }
};

bool HttpServer::Listen(Options options) {
    std::error_code ec;
    rootPath = fs::canonical(options.root, ec);
    if (ec || !fs::is_directory(rootPath, ec)) {
        host.logError("Config server: " + options.root + " is not a folder");
        return false;
    }
    rootText = rootPath.string();
    timeText = std::move(options.timeText);
    onRequest = std::move(options.onRequest);

    httplib::Server& svr = server;
    // Replies are written in pieces; without this, delayed acknowledgements add 40 ms to requests
    // on a reused connection, which start-up would feel.
    svr.set_tcp_nodelay(true);
    // One request per connection: a client's idle kept-alive connection would otherwise hold
    // Stop() for the whole keep-alive timeout.
    svr.set_keep_alive_max_count(1);
    // Reusing the address lets a restart bind at once; the library's default of also sharing the
    // port would let a second server on the same port take half the requests unnoticed.
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A client that sends its request slowly, or not at all, holds one worker until the read
    // times out; with this many workers and a short timeout, others are still answered at once.
    svr.set_read_timeout(server_module::kReadTimeoutSeconds, 0);
    svr.set_write_timeout(server_module::kWriteTimeoutSeconds, 0);
    if (options.workers > 0)
        svr.new_task_queue = [workers = options.workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    else svr.new_task_queue = [] { return new AnswerOnAcceptingThread; };
    // Several ranges would each repeat their part of the file in one reply, so that a short
    // request could ask for hundreds of copies of it. Such a request gets the whole file once
    // (a server may ignore a Range header); a single range is answered with 206.
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        if (req.ranges.size() > 1) const_cast<httplib::Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.Get("/time.php", [this](const httplib::Request&, httplib::Response& res) { res.set_content(timeText(), "text/plain"); });
    svr.Get("/gamedownload/installcount.php", [this](const httplib::Request& req, httplib::Response& res) { CountInstall(req, res); });
    if (!options.graphFolder.empty()) graph = MountGraph(svr, options.graphFolder, host.logError);
    svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { ServeFile(req, res); });
    // Recorded before the reply is written, so a client that has its answer finds it in the log.
    svr.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) { Record(req, res); });

    if (options.port == 0) {
        boundPort = svr.bind_to_any_port("127.0.0.1");
    } else if (options.port > 0 && options.port < 65536 && svr.bind_to_port("127.0.0.1", options.port)) {
        boundPort = options.port;
    }
    if (boundPort <= 0) {
        boundPort = 0;
        host.logError("Config server could not listen on 127.0.0.1:" + std::to_string(options.port));
        return false;
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs; returning earlier would let an immediate
    // Stop() leave the thread listening for ever.
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    return true;
}

void HttpServer::Stop() {
    std::lock_guard lock(stopMutex);
    if (stopped) return;
    stopped = true;
    server.stop();
    if (thread.joinable()) thread.join();
}

std::vector<ServedRequest> HttpServer::Requests() const {
    std::lock_guard lock(mutex);
    return {log.begin(), log.end()};
}

int HttpServer::CountRequests(std::string_view path) const {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& r : log) n += r.path == path ? 1 : 0;
    return n;
}

int HttpServer::InstallCount(const std::string& gameId) const {
    std::lock_guard lock(mutex);
    auto it = installs.find(gameId);
    return it == installs.end() ? 0 : it->second;
}

server_module::Server* Start(const Host& host, Options options) {
    auto server = std::make_unique<HttpServer>(host);
    if (!server->Listen(std::move(options))) return nullptr;
    return server.release();
}

}  // namespace
}  // namespace app

// The module's one exported symbol (everything else is hidden: app/CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) const app::server_module::Entry* stuntline_server_module() {
    static constexpr app::server_module::Entry entry{app::server_module::kAbiVersion, &app::Start};
    return &entry;
}
