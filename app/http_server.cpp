// GCC 12 falsely warns of an uninitialised std::function inside <regex>'s pattern compiler when
// optimising for the sanitizers (a known false positive of that compiler); the warning is off for
// those two standard headers only, which are therefore included before anything else.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <functional>
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "app/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/log.h"

namespace app::http {
namespace {

using Clock = std::chrono::steady_clock;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The characters of a method or a header name (RFC 9110's tchar).
bool IsTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

std::string_view TrimWhitespace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> ParseDigits(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;  // 18 digits cannot overflow
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const char* Reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
    }
}

bool KnownMethod(std::string_view method) {
    for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
        if (method == known) return true;
    return false;
}

// "a=1&b=2" into `params`; false for a bad escape.
bool ParseParams(std::string_view text, Params& params) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        auto key = PercentDecode(pair.substr(0, eq), true);
        auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!key || !value) return false;
        params.emplace(std::move(*key), std::move(*value));
    }
    return true;
}

// The one range of "bytes=..."; none for anything else, several ranges included.
std::optional<ByteRange> ParseRange(std::string_view value) {
    value = TrimWhitespace(value);
    const std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || !EqualsIgnoringCase(TrimWhitespace(value.substr(0, eq)), "bytes")) return std::nullopt;
    const std::string_view spec = TrimWhitespace(value.substr(eq + 1));
    if (spec.find(',') != std::string_view::npos) return std::nullopt;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
    ByteRange range;
    if (!firstText.empty() && !(range.first = ParseDigits(firstText))) return std::nullopt;
    if (!lastText.empty() && !(range.last = ParseDigits(lastText))) return std::nullopt;
    if (!range.first && !range.last) return std::nullopt;
    return range;
}

// What waiting on a connection came to.
enum class Wait { Ready, TimedOut, Stopped, Failed };

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            unsigned value = 0;
            if (i + 2 >= text.size()) return std::nullopt;
            const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (error != std::errc() || end != text.data() + i + 3 || value == 0) return std::nullopt;
            out += static_cast<char>(value);
            i += 2;
        }
    }
    return out;
}

bool Request::HasHeader(std::string_view name) const { return headers.find(std::string(name)) != headers.end(); }

std::string Request::Header(std::string_view name) const {
    const auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
}

bool Request::HasParam(const std::string& name) const { return params.find(name) != params.end(); }

std::string Request::Param(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void Response::SetContent(std::string content, std::string contentType) {
    body = std::move(content);
    SetHeader("Content-Type", contentType);
}

void Response::SetHeader(const std::string& name, const std::string& value) {
    const bool safeValue = std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    if (!IsToken(name) || !safeValue) {
        engine::Debug::LogError("HTTP server: a reply header that would break the reply was dropped: " + name.substr(0, 64));
        return;
    }
    headers.erase(name);
    headers.emplace(name, value);
}

struct Server::RouteEntry {
    enum class Kind { Exact, Prefix, Pattern };
    std::string method;
    Kind kind = Kind::Exact;
    std::string path;
    std::regex pattern;
    Handler handler;

    bool Matches(const std::string& decoded, std::vector<std::string>& matches) const {
        switch (kind) {
            case Kind::Exact: return decoded == path;
            case Kind::Prefix: return decoded.compare(0, path.size(), path) == 0;
            case Kind::Pattern: {
                std::smatch m;
                if (!std::regex_match(decoded, m, pattern)) return false;
                matches.assign(m.begin(), m.end());
                return true;
            }
        }
        return false;
    }
};

struct Server::State {
    ServerOptions options;
    std::vector<RouteEntry> routes;
    std::function<void(const Request&, const Response&)> answered;
    int listenFd = -1;
    int wakeFd = -1;  // an eventfd, readable once Stop has been called
    std::thread acceptThread;

    std::mutex stopMutex;  // held by Stop for its whole run
    std::mutex mutex;      // guards the four below
    std::condition_variable slotFreed;
    bool started = false;
    bool stopping = false;
    std::map<std::uint64_t, std::thread> connections;  // workers > 0: the threads answering
    std::vector<std::uint64_t> finished;               // of those, the ones that have ended

    ~State() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void Log(const std::string& text) const { engine::Debug::LogError(options.name + ": " + text); }

    void AcceptLoop();
    void ReapFinished();
    // Reads one request from the connection `fd` and answers it; closes `fd`.
    void Answer(int fd);
    // The route for the request (its matches set), or none and in `allowed` the methods of the
    // routes whose path matched.
    const RouteEntry* Find(Request& request, std::string& allowed) const;
};

namespace {

// One accepted connection: reads and writes against deadlines, and gives up when the server stops.
class Connection {
public:
    Connection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Appends what arrives to `buffer`: > 0 bytes read, 0 the peer closed, < 0 see `wait`.
    ssize_t Read(std::string& buffer, Clock::time_point deadline, Wait& wait) {
        char chunk[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n >= 0) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                return n;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                wait = Wait::Failed;
                return -1;
            }
            if ((wait = WaitFor(POLLIN, deadline)) != Wait::Ready) return -1;
        }
    }

    // Writes every byte of `parts` in order; false when the peer went, the deadline passed or
    // the server stopped.
    bool Write(std::initializer_list<std::string_view> parts, Clock::time_point deadline) {
        std::vector<iovec> pieces;
        for (std::string_view part : parts)
            if (!part.empty()) pieces.push_back({const_cast<char*>(part.data()), part.size()});
        std::size_t first = 0;
        while (first < pieces.size()) {
            msghdr message{};
            message.msg_iov = pieces.data() + first;
            message.msg_iovlen = pieces.size() - first;
            const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
                if (WaitFor(POLLOUT, deadline) != Wait::Ready) return false;
                continue;
            }
            auto sent = static_cast<std::size_t>(n);
            while (first < pieces.size() && sent >= pieces[first].iov_len) sent -= pieces[first++].iov_len;
            if (first < pieces.size()) {
                pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
                pieces[first].iov_len -= sent;
            }
        }
        return true;
    }

    // After a reply to a request whose bytes were not all read: stops writing, and reads what
    // the client still sends (for a short while), so that closing does not reset the connection
    // before the client has read the reply.
    void Linger() {
        ::shutdown(fd_, SHUT_WR);
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        std::string sink;
        Wait wait = Wait::Ready;
        for (std::size_t total = 0; total < Server::kMaxBodyBytes;) {
            sink.clear();
            const ssize_t n = Read(sink, until, wait);
            if (n <= 0) return;
            total += static_cast<std::size_t>(n);
        }
    }

private:
    Wait WaitFor(short events, Clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Wait::TimedOut;
            pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Wait::Failed;
            if (fds[1].revents) return Wait::Stopped;
            if (fds[0].revents) return Wait::Ready;  // readiness, or an error the next call reports
        }
    }

    int fd_;
    int wakeFd_;
};

}  // namespace

Server::Server(ServerOptions options) : state_(std::make_unique<State>()) { state_->options = std::move(options); }

Server::~Server() { Stop(); }

Server& Server::Add(RouteEntry route) {
    std::lock_guard lock(state_->mutex);
    if (state_->started) state_->Log("a route added after the start is ignored: " + route.method + " " + route.path);
    else state_->routes.push_back(std::move(route));
    return *this;
}

Server& Server::Route(std::string method, std::string path, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Exact, std::move(path), {}, std::move(handler)});
}

Server& Server::RoutePrefix(std::string method, std::string prefix, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Prefix, std::move(prefix), {}, std::move(handler)});
}

Server& Server::RouteMatching(std::string method, const std::string& pattern, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Pattern, pattern, std::regex(pattern), std::move(handler)});
}

void Server::OnAnswered(std::function<void(const Request&, const Response&)> hook) {
    std::lock_guard lock(state_->mutex);
    if (!state_->started) state_->answered = std::move(hook);
}

bool Server::Start() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.started) return port_ > 0;
        s.started = true;
    }
    const int requested = s.options.port;
    if (requested < 0 || requested > 65535) {
        s.Log("cannot listen on port " + std::to_string(requested));
        return false;
    }
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.wakeFd < 0 || s.listenFd < 0) {
        s.Log(std::string("cannot make a socket: ") + std::strerror(errno));
        return false;
    }
    // Reusing the address lets a restart bind at once. The port is never shared (no
    // SO_REUSEPORT): a second server on it would take half the requests unnoticed.
    const int yes = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(requested));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s.listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listenFd, SOMAXCONN) != 0 || ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        s.Log("could not listen on 127.0.0.1:" + std::to_string(requested) + ": " + std::strerror(errno));
        return false;
    }
    port_ = ntohs(address.sin_port);
    s.acceptThread = std::thread([&s] { s.AcceptLoop(); });
    return true;
}

void Server::Stop() {
    State& s = *state_;
    std::lock_guard stopLock(s.stopMutex);
    {
        std::lock_guard lock(s.mutex);
        if (s.stopping) return;
        s.stopping = true;
        s.started = true;  // no start after a stop
    }
    s.slotFreed.notify_all();
    if (s.wakeFd >= 0) {
        const std::uint64_t one = 1;
        while (::write(s.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }
    if (s.acceptThread.joinable()) s.acceptThread.join();
    // The accept loop has ended, so no connection thread starts any more.
    std::map<std::uint64_t, std::thread> left;
    {
        std::lock_guard lock(s.mutex);
        left.swap(s.connections);
        s.finished.clear();
    }
    for (auto& [id, thread] : left) thread.join();
    if (s.listenFd >= 0) {
        ::close(s.listenFd);
        s.listenFd = -1;
    }
}

void Server::State::ReapFinished() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex);
        for (std::uint64_t id : finished) {
            auto it = connections.find(id);
            if (it == connections.end()) continue;
            ended.push_back(std::move(it->second));
            connections.erase(it);
        }
        finished.clear();
    }
    for (std::thread& thread : ended) thread.join();
}

void Server::State::AcceptLoop() {
    std::uint64_t nextId = 0;
    for (;;) {
        if (options.workers > 0) {
            ReapFinished();
            // At the cap, further clients wait in the listen queue until a connection ends.
            std::unique_lock lock(mutex);
            slotFreed.wait(lock, [&] {
                return stopping || connections.size() - finished.size() < static_cast<std::size_t>(options.workers);
            });
            if (stopping) return;
        }
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Log(std::string("stops accepting: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: said, and tried again a little later rather than at once.
            Log(std::string("cannot accept a connection: ") + std::strerror(errno));
            pollfd wake{wakeFd, POLLIN, 0};
            if (::poll(&wake, 1, 50) > 0) return;
            continue;
        }
        // Replies are written in pieces; without this, delayed acknowledgements would add tens of
        // milliseconds to a reply.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (options.workers <= 0) {
            Answer(fd);
            continue;
        }
        std::lock_guard lock(mutex);
        const std::uint64_t id = nextId++;
        try {
            connections.emplace(id, std::thread([this, fd, id] {
                                    Answer(fd);
                                    {
                                        std::lock_guard done(mutex);
                                        finished.push_back(id);
                                    }
                                    slotFreed.notify_all();
                                }));
        } catch (const std::system_error& e) {
            ::close(fd);
            Log(std::string("cannot make a thread for a connection: ") + e.what());
        }
    }
}

namespace {

// The request line of `line` into `request`: 0, or the status that refuses it. A request line
// that is read at all (a method and a target) leaves them in `request` even when refused.
int ParseRequestLine(std::string_view line, Request& request) {
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return 400;
    const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                           version = line.substr(sp2 + 1);
    // Origin form only, visible characters only.
    const bool targetOk = !target.empty() && target.front() == '/' && std::all_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!IsToken(method) || !targetOk) return 400;
    request.method = method;
    request.target = target;
    request.version = version;
    if (version == "HTTP/1.1" || version == "HTTP/1.0") return 0;
    const bool otherVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" &&
                              std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
                              std::isdigit(static_cast<unsigned char>(version[7]));
    return otherVersion ? 505 : 400;
}

// Header fields, each line with its CRLF: "name: value", no folding, no control characters.
int ParseFields(std::string_view fields, Headers& headers) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < fields.size();) {
        const std::size_t end = fields.find("\r\n", at);
        const std::string_view line = fields.substr(at, end - at);
        at = end + 2;
        if (++count > Server::kMaxHeaderFields) return 431;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return 400;
        const std::string_view value = line.substr(colon + 1);
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }))
            return 400;
        headers.emplace(std::string(line.substr(0, colon)), std::string(TrimWhitespace(value)));
    }
    return 0;
}

// What the fields and the target say of the request as a whole: 0 and the body's length in
// `bodyLength`, and the decoded path and query in `request`; or the status that refuses it.
int CheckRequest(Request& request, std::size_t& bodyLength) {
    const std::size_t hosts = request.headers.count("Host");
    if (hosts > 1 || (hosts == 0 && request.version == "HTTP/1.1")) return 400;
    if (!KnownMethod(request.method)) return 501;
    std::optional<std::uint64_t> contentLength;
    for (auto [it, end] = request.headers.equal_range("Content-Length"); it != end; ++it) {
        const auto value = ParseDigits(it->second);
        if (!value || (contentLength && *contentLength != *value)) return 400;
        contentLength = value;
    }
    // Only bodies of a stated length are taken: no chunked request bodies.
    const bool bodyExpected = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (request.HasHeader("Transfer-Encoding") || (!contentLength && bodyExpected)) return 411;
    if (contentLength && *contentLength > Server::kMaxBodyBytes) return 413;
    bodyLength = static_cast<std::size_t>(contentLength.value_or(0));
    const std::string_view target = request.target;
    const std::size_t queryAt = target.find('?');
    auto path = PercentDecode(target.substr(0, queryAt), false);
    if (!path || (queryAt != std::string_view::npos && !ParseParams(target.substr(queryAt + 1), request.params))) return 400;
    request.path = std::move(*path);
    if (request.HasHeader("Expect") && !EqualsIgnoringCase(request.Header("Expect"), "100-continue")) return 417;
    return 0;
}

// The status line and fields of `response`, up to and with the empty line.
std::string HeadOf(const Response& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (EqualsIgnoringCase(name, "Content-Length") || EqualsIgnoringCase(name, "Connection") ||
            EqualsIgnoringCase(name, "Transfer-Encoding"))
            continue;
        head += name + ": " + value + "\r\n";
    }
    if (response.status != 204 && response.status != 304)
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

}  // namespace

const Server::RouteEntry* Server::State::Find(Request& request, std::string& allowed) const {
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    for (const RouteEntry& route : routes) {
        std::vector<std::string> matches;
        if (!route.Matches(request.path, matches)) continue;
        if (route.method == method) {
            request.matches = std::move(matches);
            return &route;
        }
        if (allowed.find(route.method) == std::string::npos)
            allowed += (allowed.empty() ? "" : ", ") + route.method + (route.method == "GET" ? ", HEAD" : "");
    }
    return nullptr;
}

void Server::State::Answer(int fd) {
    Connection connection(fd, wakeFd);
    const Clock::time_point readDeadline = Clock::now() + std::chrono::seconds(kReadTimeoutSeconds);
    Request request;
    bool lineRead = false;  // the request has a method and a target
    bool inputLeft = true;  // bytes of the request may be unread
    std::string buffer;
    Wait wait = Wait::Ready;

    // The reply, written within the write timeout; the hook runs first.
    auto reply = [&](const Response& response) {
        if (lineRead && answered) answered(request, response);
        const bool noBody = request.method == "HEAD" || response.status == 204 || response.status == 304;
        const std::string head = HeadOf(response);
        const auto writeDeadline = Clock::now() + std::chrono::seconds(kWriteTimeoutSeconds);
        if (connection.Write({head, noBody ? std::string_view() : std::string_view(response.body)}, writeDeadline) && inputLeft)
            connection.Linger();
    };
    auto refuse = [&](int status, const std::string& allow = {}) {
        Response response;
        response.status = status;
        response.SetContent(std::string(Reason(status)) + "\n", "text/plain; charset=utf-8");
        if (!allow.empty()) response.SetHeader("Allow", allow);
        reply(response);
    };

    // The head: the request line and the header fields, up to the empty line.
    std::size_t headEnd;
    for (;;) {
        headEnd = buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) break;
        const std::size_t lineEnd = buffer.find("\r\n");
        if (lineEnd == std::string::npos ? buffer.size() > kMaxRequestLineBytes : lineEnd > kMaxRequestLineBytes)
            return refuse(414);
        if (buffer.size() > kMaxHeadBytes) return refuse(431);
        const ssize_t n = connection.Read(buffer, readDeadline, wait);
        if (n > 0) continue;
        // The client left, or said nothing at all in time: there is no one to answer.
        if (n == 0 || wait != Wait::TimedOut || buffer.empty()) return;
        return refuse(408);
    }
    const std::size_t lineEnd = buffer.find("\r\n");
    if (lineEnd > kMaxRequestLineBytes) return refuse(414);
    if (headEnd + 4 > kMaxHeadBytes) return refuse(431);
    const std::string_view head(buffer.data(), headEnd + 2);  // every line with its CRLF
    int refusal = ParseRequestLine(head.substr(0, lineEnd), request);
    lineRead = !request.method.empty();
    std::size_t bodyLength = 0;
    if (refusal == 0) refusal = ParseFields(head.substr(lineEnd + 2), request.headers);
    if (refusal == 0) refusal = CheckRequest(request, bodyLength);
    if (refusal != 0) return refuse(refusal);

    // The body, of the stated length, asked for first when the client waits to be asked.
    request.body = buffer.substr(headEnd + 4);
    if (request.body.size() < bodyLength && request.HasHeader("Expect")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!connection.Write({kContinue}, Clock::now() + std::chrono::seconds(kWriteTimeoutSeconds))) return;
    }
    while (request.body.size() < bodyLength) {
        const ssize_t n = connection.Read(request.body, readDeadline, wait);
        if (n > 0) continue;
        if (n == 0 || wait != Wait::TimedOut) return;
        return refuse(408);
    }
    inputLeft = request.body.size() > bodyLength;  // sent beyond its length (pipelined): not read
    request.body.resize(bodyLength);

    std::string contentType = request.Header("Content-Type");
    contentType = std::string(TrimWhitespace(contentType.substr(0, contentType.find(';'))));
    if (EqualsIgnoringCase(contentType, "application/x-www-form-urlencoded") && !ParseParams(request.body, request.params))
        return refuse(400);
    if (request.HasHeader("Range")) request.range = ParseRange(request.Header("Range"));

    std::string allowed;
    const RouteEntry* route = Find(request, allowed);
    if (!route) return refuse(allowed.empty() ? 404 : 405, allowed);
    Response response;
    try {
        route->handler(request, response);
    } catch (const std::exception& e) {
        Log("the handler of " + request.method + " " + request.path.substr(0, 200) + " failed: " + e.what());
        response = Response{};
        response.status = 500;
    } catch (...) {
        Log("the handler of " + request.method + " " + request.path.substr(0, 200) + " failed");
        response = Response{};
        response.status = 500;
    }
    reply(response);
}

}  // namespace app::http
