#pragma once
// A small, strict HTTP/1.1 server on POSIX sockets, for the program's loopback servers (the local
// config server and the Graph stand-in, app/config_server.h). It binds 127.0.0.1 only and answers
// one request per connection ("Connection: close").
//
// What it understands: a request line in origin form ("GET /path?query HTTP/1.1"), header fields
// (names case-insensitive), a body of a stated Content-Length (no chunked request bodies), the
// query and an application/x-www-form-urlencoded body as parameters, and a Range header with one
// range. What it refuses, before any handler sees it:
//   400  a malformed request line or header field, a missing or repeated Host (HTTP/1.1), a bad
//        Content-Length, a bad percent escape or an encoded NUL in the path or the parameters
//   404  no route for the path; 405 (with Allow) a route for the path, but not for the method
//   408  the request did not arrive within kReadTimeoutSeconds (said only if some of it did)
//   411  a body without a Content-Length (Transfer-Encoding, or POST/PUT/PATCH without a length)
//   413  a body larger than kMaxBodyBytes
//   414  a request line longer than kMaxRequestLineBytes
//   417  an Expect other than "100-continue"
//   431  more than kMaxHeaderFields fields, or a head larger than kMaxHeadBytes
//   501  a method it does not know; 505 an HTTP version other than 1.0 and 1.1
// HEAD is answered as GET would be, without the body. A handler that throws gets a 500 and a log
// line. The reply is written within kWriteTimeoutSeconds or the connection is dropped; a reply is
// never a SIGPIPE.
//
// Serving: with `workers` 0 every connection is answered on the accepting thread, one after the
// other, and the server makes no other thread; with `workers` > 0 up to that many connections are
// answered at once, each on a thread of its own made when it is accepted (further connections
// wait in the listen queue). Stop() wakes every thread of the server at once, also one waiting on
// a silent client, and joins them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::http {

// Orders header names without regard to case.
struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;

// One byte range of a Range header ("bytes=first-last"), bounds inclusive and not yet held
// against any length. "bytes=N-": `last` none (to the end); "bytes=-N": `first` none and `last`
// the number of bytes at the end (a suffix range).
struct ByteRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
};

struct Request {
    std::string method;   // as sent; a HEAD request is routed as GET but keeps "HEAD" here
    std::string target;   // as sent: path and query
    std::string path;     // percent-decoded, without the query
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    Headers headers;
    Params params;  // the query's, then those of a form body, in the order sent
    std::string body;
    // The range of a Range header that names exactly one; none without the header, or with a
    // malformed one, or one that names several (which a server may ignore).
    std::optional<ByteRange> range;
    std::vector<std::string> matches;  // a pattern route's match: [0] the path, then each capture

    [[nodiscard]] bool HasHeader(std::string_view name) const;
    // The first field of that name; "" when there is none.
    [[nodiscard]] std::string Header(std::string_view name) const;
    [[nodiscard]] bool HasParam(const std::string& name) const;
    // The first parameter of that name; "" when there is none.
    [[nodiscard]] std::string Param(const std::string& name) const;
};

struct Response {
    int status = 200;
    Headers headers;  // Content-Length and Connection are the server's own, and ignored here
    std::string body;

    void SetContent(std::string content, std::string contentType);
    // Replaces any field of that name. A name or value that could break the head (CR, LF, NUL,
    // or a name that is not a token) is dropped, with a log line.
    void SetHeader(const std::string& name, const std::string& value);
};

using Handler = std::function<void(const Request&, Response&)>;

struct ServerOptions {
    int port = 0;     // 0: any free port
    int workers = 0;  // see the top of this file
    // The log's name for the server ("Config server").
    std::string name = "HTTP server";
};

class Server {
public:
    static constexpr int kReadTimeoutSeconds = 2;   // to receive the whole request
    static constexpr int kWriteTimeoutSeconds = 5;  // to hand over the whole reply
    static constexpr std::size_t kMaxRequestLineBytes = 8 * 1024;
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;  // request line and header fields
    static constexpr std::size_t kMaxHeaderFields = 100;
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

    explicit Server(ServerOptions options = {});
    ~Server();  // stops first
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Routes, tried in the order added, before Start (one added later is refused with a log
    // line). Methods are matched exactly ("GET" also answers HEAD); the decoded path is matched
    // by Route exactly, by RoutePrefix when it starts with `prefix`, and by RouteMatching when
    // the whole of it matches the regular expression `pattern`, whose captures are then in
    // Request::matches. Keep patterns bounded (the standard library's matcher recurses per
    // character a repetition takes); a catch-all is a prefix.
    Server& Route(std::string method, std::string path, Handler handler);
    Server& RoutePrefix(std::string method, std::string prefix, Handler handler);
    Server& RouteMatching(std::string method, const std::string& pattern, Handler handler);
    Server& Get(std::string path, Handler handler) { return Route("GET", std::move(path), std::move(handler)); }
    Server& Post(std::string path, Handler handler) { return Route("POST", std::move(path), std::move(handler)); }
    // Runs after routing and before the reply is written, for every reply to a request whose
    // request line could be read (refusals included), on the thread that answers it.
    void OnAnswered(std::function<void(const Request&, const Response&)> hook);

    // Binds 127.0.0.1:port and starts accepting; false (and a log line) when it cannot.
    bool Start();
    // Stops accepting, ends the connections being answered and joins every thread the server
    // made. Safe to call twice, and from any thread but the server's own.
    void Stop();
    [[nodiscard]] int port() const { return port_; }

private:
    struct State;
    struct RouteEntry;
    Server& Add(RouteEntry route);
    std::unique_ptr<State> state_;
    int port_ = 0;
};

// Percent-decodes `text`; none for a bad escape or an encoded NUL. `plusIsSpace` for the query
// and form bodies, where "+" stands for a space.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace app::http
