#pragma once
// The program's loopback HTTP servers (the local config server and the Graph stand-in,
// app/config_server.h) on Boost.Beast over Asio: the protocol (request syntax, keep-alive,
// chunked bodies, the reply's framing) is Beast's; routes, parameters and the files served are
// ours. It binds 127.0.0.1 only.
//
// One thread runs every connection asynchronously, so a slow or silent client costs a socket and
// never holds another: each request must arrive whole within kReadTimeoutSeconds (a client idle
// between requests on a kept-alive connection is closed then too), and each piece of a reply must
// be taken within kWriteTimeoutSeconds, so a download of any length completes while the client
// keeps reading. A file is streamed from its open descriptor in pieces (Response::SetFile), never
// read whole. Refused before any handler sees them: a request Beast cannot parse (400), a head
// over kMaxHeadBytes (431), a body over kMaxBodyBytes (413, before the body is sent when the
// client waits for "100 Continue"), a missing Host (400, HTTP/1.1), an HTTP version other than
// 1.0 and 1.1 (505), a bad percent escape or an encoded NUL in the path or the parameters (400),
// a request that did not arrive in time (408, said only if some of it did), no route for the path
// (404) or none for the method (405, with Allow). HEAD is answered as GET would be, without the
// body. A handler that throws gets a 500 and a log line.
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

// A part of an open file, the body of a reply; the descriptor is closed when the reply is done.
struct FilePart {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    FilePart(int file, std::uint64_t from, std::uint64_t bytes) : fd(file), offset(from), length(bytes) {}
    ~FilePart();
    FilePart(const FilePart&) = delete;
    FilePart& operator=(const FilePart&) = delete;
};

struct Response {
    int status = 200;
    Headers headers;  // Content-Length and Connection are the server's own, and ignored here
    std::string body;
    std::shared_ptr<const FilePart> file;  // when set, the body instead of `body`

    void SetContent(std::string content, std::string contentType);
    // `length` bytes of the open file `fd` from `offset`, streamed as the client takes them. The
    // reply owns `fd` from here.
    void SetFile(int fd, std::uint64_t offset, std::uint64_t length, std::string contentType);
    // Replaces any field of that name. A name or value that could break the head (CR, LF, NUL,
    // or a name that is not a token) is dropped, with a log line.
    void SetHeader(const std::string& name, const std::string& value);
};

using Handler = std::function<void(const Request&, Response&)>;

struct ServerOptions {
    int port = 0;  // 0: any free port
    // The log's name for the server ("Config server").
    std::string name = "HTTP server";
};

class Server {
public:
    static constexpr int kReadTimeoutSeconds = 2;            // to receive the whole request
    static constexpr int kWriteTimeoutSeconds = 5;           // for the client to take each piece of the reply
    static constexpr std::size_t kMaxHeadBytes = 32 * 1024;  // request line and header fields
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

    // Binds 127.0.0.1:port and starts accepting on a thread of its own; false (and a log line)
    // when it cannot.
    bool Start();
    // Stops accepting, ends every connection and joins the server's thread. Safe to call twice,
    // and from any thread but the server's own.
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
