#pragma once
// Web requests: a GET with a text reply, a picture into a texture, a download into a file.
//
// Transfers run on the runtime's network thread, never on the main loop. A request sent while a
// run is going completes on that run's main loop, at the start of a frame (before Start calls), so
//
//     auto req = WebRequest::Get(url, 10);
//     co_await req->Send();
//     if (req->isNetworkError() || req->isHttpError()) ... else req->text();
//
// resumes the waiting sequence on the main thread in the first frame after the transfer ended.
// Polling isDone() each frame works the same way. Addresses may be http://, https:// or file://
// (this device's files only: "file:///path" or "file://localhost/path"); a redirect may only lead
// to http:// or https://. The proxies the environment names (http_proxy, https_proxy, all_proxy,
// no_proxy) are used, and a reply compressed by the server (gzip, deflate, brotli, zstd) reads
// as the document it carries.
//
// WebClient::DownloadFileAsync is the other shape the game uses: a background file download whose
// completion runs on the network thread, for code that hands over to the main loop itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coroutine.h"

namespace engine {

class Texture2D;
class World;
class WebRequest;
namespace detail {
struct WebAccess;
struct WebOutcome;
}  // namespace detail

// What `co_await request->Send()` waits on: the request's completion.
struct WebRequestWait {
    std::shared_ptr<WebRequest> request;
    bool await_ready() const noexcept;
    void await_suspend(Coroutine::Handle h);
    void await_resume() const noexcept {}
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Kind { Text, Texture, File };
    enum class Result {
        InProgress,  // not sent yet, or still running
        Success,
        ConnectionError,     // no reply: refused, unknown host, timed out, aborted, unreadable file
        ProtocolError,       // the server answered with an error status (400 and above)
        DataProcessingError  // a reply came but is unusable: not a picture, too large, not writable
    };

    // timeoutSeconds limits the whole transfer; 0 means no limit (connecting is still limited by
    // connectTimeout).
    static std::shared_ptr<WebRequest> Get(std::string url, float timeoutSeconds = 0);
    // The reply must be a PNG or JPEG picture; on success texture() holds it.
    static std::shared_ptr<WebRequest> GetTexture(std::string url, float timeoutSeconds = 0);
    // The reply is stored at `path`. The file is written under a temporary name and renamed over
    // `path` only when the whole reply arrived with status 200 (or was read from a file:// address),
    // so a failed or aborted download never leaves a partial file and keeps an older one in place.
    static std::shared_ptr<WebRequest> GetFile(std::string url, std::string path, float timeoutSeconds = 0);

    // Starts the transfer (once; a second call only waits). The returned value may be awaited.
    WebRequestWait Send();
    // Stops the transfer; it completes soon after as a ConnectionError "Request aborted".
    // Safe from any thread and after completion (then nothing changes).
    void Abort();

    // The results below read as empty / InProgress until isDone() is true.
    [[nodiscard]] bool isDone() const { return done_.load(std::memory_order_acquire); }
    [[nodiscard]] Result result() const { return isDone() ? result_ : Result::InProgress; }
    // Anything but an HTTP error status: no reply, or a reply that could not be used.
    [[nodiscard]] bool isNetworkError() const {
        Result r = result();
        return r == Result::ConnectionError || r == Result::DataProcessingError;
    }
    [[nodiscard]] bool isHttpError() const { return result() == Result::ProtocolError; }
    [[nodiscard]] bool succeeded() const { return result() == Result::Success; }
    // The last HTTP status received (0 without one, and for file:// addresses).
    [[nodiscard]] long responseCode() const { return isDone() ? responseCode_ : 0; }
    // Why the request failed ("" on success), e.g. "HTTP/1.1 404 Not Found", "Request aborted".
    [[nodiscard]] const std::string& error() const;
    // The reply body of a text request, and of any request answered with an error status.
    [[nodiscard]] const std::string& text() const;
    // The picture of a successful GetTexture; null otherwise.
    [[nodiscard]] std::shared_ptr<Texture2D> texture() const;

    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& path() const { return path_; }

    // Settable before Send.
    float timeout = 0;          // seconds for the whole transfer; 0: no limit
    float connectTimeout = 10;  // seconds to establish the connection; 0: the transport's default (300)
    // The HTTP method ("GET" unless set) and, for POST, the body sent as a form
    // ("application/x-www-form-urlencoded" unless a Content-Type header is given).
    std::string method = "GET";
    std::string body;
    // Extra request headers, each "Name: value". They are never logged (they may carry a token).
    std::vector<std::string> headers;
    // The largest reply body accepted, in bytes; 0: the runtime's own limit (64 MiB). A larger
    // reply (announced or as it arrives) is stopped and fails as a DataProcessingError, so
    // nothing bigger is ever held in memory or left on disk.
    std::uint64_t maxBytes = 0;
    // Public internet hosts only: a host that is, or whose name resolves to, a loopback, private,
    // link-local or unspecified address is refused before a connection is opened (after a
    // redirect too), as a ConnectionError that names it, with a log line. Through a proxy the
    // proxy resolves the name, and only a numeric host can be checked.
    bool publicHostsOnly = false;

    WebRequest(Kind kind, std::string url, std::string path, float timeoutSeconds);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

private:
    friend struct detail::WebAccess;

    const Kind kind_;
    const std::string url_;
    const std::string path_;
    bool sent_ = false;
    World* world_ = nullptr;  // the run that gets the completion; none: completes on the network thread
    std::function<void(const WebRequest&)> onNetworkThread_;
    std::atomic<bool> abortRequested_{false};
    std::atomic<bool> published_{false};
    std::atomic<bool> done_{false};
    Result result_ = Result::InProgress;
    long responseCode_ = 0;
    std::string error_;
    std::string text_;
    std::shared_ptr<Texture2D> texture_;
    std::unique_ptr<detail::WebOutcome> pending_;  // between the network thread and the main loop
};

// Why `host` (a name, or a numeric address, bracketed or not) is not a public internet host, as
// publicHostsOnly decides: "" when every address it has is public. Names are looked up (this
// blocks); nothing is connected to.
[[nodiscard]] std::string NonPublicHost(const std::string& host);

inline bool WebRequestWait::await_ready() const noexcept { return !request || request->isDone(); }
inline void WebRequestWait::await_suspend(Coroutine::Handle h) {
    h.promise().wait = WaitKind::Until;
    h.promise().until = [r = request] { return r->isDone(); };
    h.promise().frame = detail::FrameNow();
}

class WebClient {
public:
    // Downloads `url` into `path` in the background, with the same file rules as
    // WebRequest::GetFile and at most `maxBytes` (WebRequest::maxBytes). `completed` runs once, on
    // the network thread (not the main loop), when the download has ended, unless CancelAll came
    // first. The returned request can be aborted.
    static std::shared_ptr<WebRequest> DownloadFileAsync(std::string url, std::string path,
                                                         std::function<void(const WebRequest&)> completed,
                                                         float timeoutSeconds = 0, std::uint64_t maxBytes = 0);

    // Ends every transfer at once and stops the network thread (it starts again with the next
    // request). When this returns no callback of those transfers will ever run and nothing will be
    // handed to a run's main loop; their requests read as done ("Request aborted" unless they had
    // already finished). Call it on the main thread before a run's world goes away.
    static void CancelAll();

    // Requests sent and not yet completed.
    [[nodiscard]] static std::size_t ActiveCount();
    // Of those, the ones the network has not answered yet (the others' outcomes are on their way
    // to the main loop, which hands them over at its next frame).
    [[nodiscard]] static std::size_t UnansweredCount();
    // Waits until none is left unanswered (UnansweredCount() is 0) or `deadline` passes, and says
    // whether none is. Wakes as the last answer comes, rather than at the next look.
    static bool WaitUntilAnswered(std::chrono::steady_clock::time_point deadline);
};

}  // namespace engine
