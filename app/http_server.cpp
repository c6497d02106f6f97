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
// Boost 1.74's Asio misses this include under C++20.
#include <utility>

#include "app/http_server.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/log.h"
#include "runtime/reused_thread.h"

namespace app::http {
namespace {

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

}  // namespace

FilePart::~FilePart() {
    if (fd >= 0) ::close(fd);
}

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

void Response::SetFile(int fd, std::uint64_t offset, std::uint64_t length, std::string contentType) {
    body.clear();
    file = std::make_shared<const FilePart>(fd, offset, length);
    SetHeader("Content-Type", contentType);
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

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

// A reply body that is a part of an open file (FilePart), read in pieces as the client takes
// them: a Beast body type, so the reply's framing stays Beast's.
struct FilePartBody {
    using value_type = std::shared_ptr<const FilePart>;
    static std::uint64_t size(const value_type& part) { return part ? part->length : 0; }

    class writer {
    public:
        using const_buffers_type = net::const_buffer;
        template <bool isRequest, class Fields>
        writer(const bhttp::header<isRequest, Fields>&, const value_type& part) : part_(part) {}
        void init(error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
            ec = {};
            const std::uint64_t left = part_ ? part_->length - sent_ : 0;
            if (left == 0) return boost::none;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            ssize_t n;
            do {
                n = ::pread(part_->fd, buffer_.data(), want, static_cast<off_t>(part_->offset + sent_));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {  // the file shrank or failed under us: the reply cannot be completed
                ec = n == 0 ? bhttp::error::short_read : error_code(errno, boost::system::system_category());
                return boost::none;
            }
            sent_ += static_cast<std::uint64_t>(n);
            return std::pair{const_buffers_type(buffer_.data(), static_cast<std::size_t>(n)), sent_ < part_->length};
        }

    private:
        const value_type& part_;
        std::uint64_t sent_ = 0;
        std::array<char, 64 * 1024> buffer_;
    };
};

// A reply on its way out: the message and Beast's serializer of it.
struct Outgoing {
    virtual ~Outgoing() = default;
    // Writes the next piece; `done` with the error, and whether the whole reply is out.
    virtual void WriteSome(beast::tcp_stream& stream, std::function<void(error_code, bool)> done) = 0;
};

template <class Body>
struct OutgoingOf final : Outgoing {
    bhttp::response<Body> message;
    bhttp::response_serializer<Body> serializer{message};
    void WriteSome(beast::tcp_stream& stream, std::function<void(error_code, bool)> done) override {
        bhttp::async_write_some(stream, serializer,
                                [this, done = std::move(done)](error_code ec, std::size_t) { done(ec, serializer.is_done()); });
    }
};

// The request as Beast parsed it, in our terms; the status to refuse it with otherwise.
int ToRequest(const bhttp::request<bhttp::string_body>& in, Request& out) {
    out.method = std::string(in.method_string());
    out.target = std::string(in.target());
    out.version = in.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : in) out.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    if (in.version() != 10 && in.version() != 11) return 505;
    if (in.method() == bhttp::verb::unknown) return 501;
    if (in.version() == 11 && out.headers.count("Host") != 1) return 400;
    // The absolute form ("http://host/path") names the same resource as its path.
    std::string_view target = out.target;
    if (const std::size_t scheme = target.find("://"); scheme != std::string_view::npos && target.front() != '/') {
        const std::size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    if (target.empty() || target.front() != '/') return 400;
    const std::size_t query = target.find('?');
    auto path = PercentDecode(target.substr(0, query), false);
    if (!path) return 400;
    out.path = std::move(*path);
    if (query != std::string_view::npos && !ParseParams(target.substr(query + 1), out.params)) return 400;
    out.body = in.body();
    std::string contentType = out.Header("Content-Type");
    contentType = std::string(TrimWhitespace(contentType.substr(0, contentType.find(';'))));
    if (EqualsIgnoringCase(contentType, "application/x-www-form-urlencoded") && !ParseParams(out.body, out.params)) return 400;
    if (out.HasHeader("Range")) out.range = ParseRange(out.Header("Range"));
    return 0;
}

}  // namespace

struct Server::State {
    ServerOptions options;
    std::vector<RouteEntry> routes;
    std::function<void(const Request&, const Response&)> answered;
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    engine::ReusedThread thread;
    std::mutex stopMutex;
    bool started = false;
    bool stopped = false;
    class Connection;
    std::set<std::weak_ptr<Connection>, std::owner_less<std::weak_ptr<Connection>>> connections;  // the server's thread only

    void Log(const std::string& text) const { engine::Debug::LogError(options.name + ": " + text); }
    void Accept();
    const RouteEntry* Find(Request& request, std::string& allowed) const;
    // Runs the route for the request (or refuses it) and says what to answer.
    Response Handle(Request& request) const;
};

namespace {
Response Refusal(int status, const std::string& allow = {}) {
    Response response;
    response.status = status;
    response.SetContent(std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status))) + "\n",
                        "text/plain; charset=utf-8");
    if (!allow.empty()) response.SetHeader("Allow", allow);
    return response;
}
}  // namespace

// One client connection: reads a request, answers it, and reads the next while the client keeps
// the connection alive.
class Server::State::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, State& state)
        : stream_(std::move(socket)), readTimer_(stream_.get_executor()), state_(state) {}

    // The whole request must arrive within the read timeout. Its timer cancels the read rather
    // than closing the socket (as the stream's own timeout would), so that a client that sent
    // part of a request can still be told 408.
    void ReadNext() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
        parser_->body_limit(kMaxBodyBytes);
        timedOut_ = false;
        readTimer_.expires_after(std::chrono::seconds(kReadTimeoutSeconds));
        readTimer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec) return;
            self->timedOut_ = true;
            self->stream_.socket().cancel(ec);
        });
        stream_.expires_never();
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void Close() {
        error_code ignored;
        readTimer_.cancel();
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

private:
    void OnHeader(error_code ec) {
        if (ec) return Failed(ec);
        const auto& head = parser_->get();
        // A client that waits to be asked for its body is asked, unless it is too large.
        if (head[bhttp::field::expect] == "100-continue" && !parser_->is_done()) {
            if (parser_->content_length() && *parser_->content_length() > kMaxBodyBytes) return Answer(Refusal(413), true);
            auto out = std::make_shared<OutgoingOf<bhttp::empty_body>>();
            out->message.version(11);
            out->message.result(bhttp::status::continue_);
            return Write(out, [self = shared_from_this()] { self->ReadBody(); });
        }
        ReadBody();
    }

    void ReadBody() {
        stream_.expires_never();
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->OnRequest(ec); });
    }

    // A request that could not be read: answered when there is something to say, then closed.
    void Failed(error_code ec) {
        readTimer_.cancel();
        if (timedOut_) {
            // Nothing sent at all: nobody to answer.
            if (!parser_->got_some() && buffer_.size() == 0) return Close();
            return Answer(Refusal(408), true);
        }
        if (ec == bhttp::error::end_of_stream || ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::eof || ec == beast::error::timeout)
            return Close();
        if (ec == bhttp::error::bad_version) return Answer(Refusal(505), true);
        if (ec == bhttp::error::header_limit) return Answer(Refusal(431), true);
        if (ec == bhttp::error::body_limit) return Answer(Refusal(413), true);
        Answer(Refusal(400), true);
    }

    void OnRequest(error_code ec) {
        if (ec) return Failed(ec);
        readTimer_.cancel();
        const auto& in = parser_->get();
        Request request;
        Response response;
        if (const int refusal = ToRequest(in, request); refusal != 0) response = Refusal(refusal);
        else response = state_.Handle(request);
        if (state_.answered) state_.answered(request, response);
        head_ = request.method == "HEAD";
        Answer(std::move(response), !in.keep_alive());
    }

    template <class Body>
    void Fill(OutgoingOf<Body>& out, const Response& response, bool close) {
        out.message.version(11);
        out.message.result(static_cast<unsigned>(response.status));
        for (const auto& [name, value] : response.headers) out.message.set(name, value);
        out.message.keep_alive(!close);
    }

    void Answer(Response response, bool close) {
        const bool noBody = head_ || response.status == 204 || response.status == 304;
        head_ = false;
        auto after = [self = shared_from_this(), close] {
            if (close) self->Finish();
            else self->ReadNext();
        };
        if (noBody) {
            auto out = std::make_shared<OutgoingOf<bhttp::empty_body>>();
            Fill(*out, response, close);
            if (response.status != 204 && response.status != 304)
                out->message.content_length(response.file ? response.file->length : response.body.size());
            return Write(out, after);
        }
        if (response.file) {
            auto out = std::make_shared<OutgoingOf<FilePartBody>>();
            Fill(*out, response, close);
            out->message.body() = response.file;
            out->message.prepare_payload();
            return Write(out, after);
        }
        auto out = std::make_shared<OutgoingOf<bhttp::string_body>>();
        Fill(*out, response, close);
        out->message.body() = std::move(response.body);
        out->message.prepare_payload();
        Write(out, after);
    }

    // Writes the reply piece by piece, each within the write timeout, then goes on with `then`.
    void Write(std::shared_ptr<Outgoing> out, std::function<void()> then) {
        stream_.expires_after(std::chrono::seconds(kWriteTimeoutSeconds));
        Outgoing& o = *out;
        o.WriteSome(stream_, [self = shared_from_this(), out, then = std::move(then)](error_code ec, bool done) mutable {
            if (ec) return self->Close();
            if (!done) return self->Write(std::move(out), std::move(then));
            then();
        });
    }

    // Closing after a reply: the sending side first, then what the client still sends is read
    // and dropped for a moment, so that unread input does not turn the close into a reset that
    // could cost the client the reply.
    void Finish() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(1));
        Drain();
    }
    void Drain() {
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->Close();
            self->Drain();
        });
    }

    beast::tcp_stream stream_;
    net::steady_timer readTimer_;
    bool timedOut_ = false;
    State& state_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool head_ = false;
    std::array<char, 4096> scratch_;
};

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

Response Server::State::Handle(Request& request) const {
    std::string allowed;
    const RouteEntry* route = Find(request, allowed);
    if (!route) return Refusal(allowed.empty() ? 404 : 405, allowed);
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
    return response;
}

void Server::State::Accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            Log("cannot accept a connection: " + ec.message());
            auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(50));
            timer->async_wait([this, timer](error_code) { Accept(); });
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket), *this);
        // Forget the connections that have ended, now and then.
        if (connections.size() > 64)
            for (auto it = connections.begin(); it != connections.end();)
                it = it->expired() ? connections.erase(it) : std::next(it);
        connections.insert(connection);
        connection->ReadNext();
        Accept();
    });
}

Server::Server(ServerOptions options) : state_(std::make_unique<State>()) { state_->options = std::move(options); }

Server::~Server() { Stop(); }

Server& Server::Add(RouteEntry route) {
    if (state_->started) {
        state_->Log("a route added after the start was ignored: " + route.method + " " + route.path);
        return *this;
    }
    state_->routes.push_back(std::move(route));
    return *this;
}

Server& Server::Route(std::string method, std::string path, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Exact, std::move(path), {}, std::move(handler)});
}

Server& Server::RoutePrefix(std::string method, std::string prefix, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Prefix, std::move(prefix), {}, std::move(handler)});
}

namespace {
// Compiling a pattern costs far more than matching it, and a program that starts servers again
// and again (each session of the farm does) would compile the same few routes each time. A
// compiled pattern is read-only once built, and copies share it, so one per pattern text serves
// every server of the process.
std::regex CompiledPattern(const std::string& pattern) {
    static std::mutex mutex;
    static std::map<std::string, std::regex, std::less<>> compiled;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = compiled.find(pattern);
    if (it == compiled.end()) it = compiled.emplace(pattern, std::regex(pattern)).first;
    return it->second;
}
}  // namespace

Server& Server::RouteMatching(std::string method, const std::string& pattern, Handler handler) {
    return Add({std::move(method), RouteEntry::Kind::Pattern, pattern, CompiledPattern(pattern), std::move(handler)});
}

void Server::OnAnswered(std::function<void(const Request&, const Response&)> hook) { state_->answered = std::move(hook); }

bool Server::Start() {
    State& s = *state_;
    if (s.started) return false;
    if (s.options.port < 0 || s.options.port > 65535) {
        s.Log("no such port: " + std::to_string(s.options.port));
        return false;
    }
    error_code ec;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(s.options.port));
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        s.Log("cannot listen on 127.0.0.1:" + std::to_string(s.options.port) + ": " + ec.message());
        s.acceptor.close(ec);
        return false;
    }
    port_ = s.acceptor.local_endpoint().port();
    s.started = true;
    s.Accept();
    s.thread = engine::ReusedThread([&s] { s.io.run(); });
    return true;
}

void Server::Stop() {
    State& s = *state_;
    std::lock_guard lock(s.stopMutex);
    if (!s.started || s.stopped) return;
    s.stopped = true;
    net::post(s.io, [&s] {
        error_code ignored;
        s.acceptor.close(ignored);
        for (const auto& weak : s.connections)
            if (auto c = weak.lock()) c->Close();
        s.connections.clear();
    });
    // Every connection has been told to close; their handlers end at once, and then the loop.
    s.thread.join();
}

}  // namespace app::http
