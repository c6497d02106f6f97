#pragma once
// What the network thread's transports share (runtime/web_client.cpp drives them): the record of
// one transfer, where its reply body goes, and how a transport says a transfer has ended.
//
// Two transports serve the requests: our own plain HTTP/1.1 client (runtime/web_http.h) for
// http:// and libcurl (runtime/web_curl.h) for https:// and for http:// through a proxy. file://
// addresses are read by the client itself. A transport never decides what a reply means: it
// hands the finished Transfer back with an Ending, and the client turns that into the request's
// outcome, the same way whichever transport carried it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web.h"

namespace engine::web {

using Clock = std::chrono::steady_clock;

// Replies held in memory larger than this are refused rather than exhausting memory.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;
// Redirects followed for one request before it fails.
constexpr int kMaxRedirects = 10;
// Connecting may take this long when a request sets no connect timeout.
constexpr float kDefaultConnectSeconds = 300;

// Seconds as whole milliseconds, at least 1; 0 for "no limit".
long Milliseconds(float seconds);

struct Transfer {
    std::shared_ptr<WebRequest> request;
    // The request as it now goes out: a redirect may turn a POST into a GET without its body.
    std::string method;
    bool sendBody = false;
    Clock::time_point started;  // when the transfer began, for its overall time limit
    // A redirect led to another origin: the request's Authorization and Cookie headers stay behind.
    bool crossedOrigin = false;

    std::string body;        // the reply body of a Text or Texture request
    std::string statusLine;  // the last status line received, e.g. "HTTP/1.1 404 Not Found"
    long responseCode = 0;   // the last status received
    bool fromFile = false;   // read from a file:// address
    int fd = -1;             // the temporary file of a File request
    std::string tempPath;
    bool tooLarge = false;
    int writeErrno = 0;
    std::uint64_t received = 0;  // body bytes so far
    std::uint64_t limit = kMaxReplyBytes;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { DiscardFile(); }

    // Takes the next piece of the reply body: into memory, or into the temporary file. False
    // when the transfer must stop: the reply outgrew `limit` (tooLarge) or the file could not be
    // written (writeErrno).
    bool Append(const char* data, std::size_t n);
    void DiscardFile();
    // Whether WebRequest::Abort was called.
    [[nodiscard]] bool Aborting() const;
    // When the overall time limit runs out; max() without one.
    [[nodiscard]] Clock::time_point Deadline() const;
};

enum class Ending {
    Complete,     // the whole reply arrived
    Aborted,      // WebRequest::Abort
    TooLarge,     // the reply outgrew the transfer's limit (announced or as it arrived)
    WriteFailed,  // the temporary file could not be written (writeErrno)
    Failed,       // no usable reply: the error text says why
};

struct Finished {
    std::unique_ptr<Transfer> transfer;
    Ending ending = Ending::Complete;
    std::string error;  // for Failed
};

// The parts of an address the transports act on. Parse refuses what neither may send: bytes
// that would change the request line (spaces, controls), and malformed hosts and ports.
struct Address {
    std::string scheme;  // lower case: "http", "https", "file", ...
    std::string userInfo;
    std::string host;       // without the brackets of an IPv6 literal
    bool ipv6 = false;      // the host was written in brackets
    int port = 0;           // the scheme's default when not written
    std::string target;     // path and query, at least "/"
    std::string authority;  // host[:port] as the Host header gives it

    // false with `error` set when `url` cannot be used.
    static bool Parse(const std::string& url, Address& out, std::string& error);
};

// The scheme of `url` in lower case ("" when it names none).
std::string SchemeOf(const std::string& url);
// `s` in lower case (ASCII letters only).
std::string Lower(std::string s);

// Whether libcurl must carry a request to `url`: https://, http:// with a user and password, or
// http:// while the environment configures a proxy for it (http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY, unless no_proxy or
// NO_PROXY excludes the host). Where no_proxy's rules are ones we do not read (address ranges),
// the answer is yes, so a user's proxy is never bypassed on a guess.
bool NeedsLibcurl(const std::string& url);

// Whether a request header ("Name: value") goes out: a well-formed line, and not a credential
// on a transfer that a redirect took to another origin.
bool SendsHeader(const Transfer& t, const std::string& header);

// Resolves `target` (a Location header) against `base`; "" when it cannot be.
std::string ResolveReference(const std::string& base, const std::string& target);

// Wakes the network thread from any thread: an eventfd its poll watches. Shared, so a helper
// thread that outlives a session (a name lookup) never writes to a descriptor reused since.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    [[nodiscard]] int fd() const { return fd_; }
    void Wake() const;
    void Drain() const;

private:
    int fd_ = -1;
};

}  // namespace engine::web
