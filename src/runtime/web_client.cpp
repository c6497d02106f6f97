// Web requests on libcurl: one network thread drives every transfer through one multi handle, so
// any number of requests can be in flight without a thread each, and finished transfers are
// handed to the main loop of the run that sent them (World::Post). libcurl carries http://,
// https:// and file://, follows redirects, honours the environment's proxy settings (http_proxy,
// https_proxy, all_proxy, no_proxy) and decodes compressed replies; what a reply means for the
// request (its Result, the file put in place, the picture) is decided here.
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "runtime/reused_thread.h"
#include "runtime/web_host_scope.h"
#include "runtime/world.h"

namespace engine {

namespace detail {
struct WebOutcome {
    WebRequest::Result result = WebRequest::Result::InProgress;
    long responseCode = 0;
    std::string error;
    std::string text;
    std::shared_ptr<Texture2D> texture;
};

// Everything the network thread and the client need from a request's private state.
struct WebAccess {
    static World*& world(WebRequest& r) { return r.world_; }
    static std::atomic<bool>& aborting(WebRequest& r) { return r.abortRequested_; }
    static std::function<void(const WebRequest&)>& onNetworkThread(WebRequest& r) { return r.onNetworkThread_; }
    static void SetPending(WebRequest& r, WebOutcome p) { r.pending_ = std::make_unique<WebOutcome>(std::move(p)); }
    // Makes the outcome visible; only the first call counts.
    static bool Publish(WebRequest& r) {
        if (r.published_.exchange(true)) return false;
        WebOutcome p = r.pending_ ? std::move(*r.pending_) : WebOutcome{};
        r.pending_.reset();
        if (p.result == WebRequest::Result::InProgress) {
            p.result = WebRequest::Result::ConnectionError;
            p.error = "Request aborted";
        }
        r.result_ = p.result;
        r.responseCode_ = p.responseCode;
        r.error_ = std::move(p.error);
        r.text_ = std::move(p.text);
        r.texture_ = std::move(p.texture);
        r.done_.store(true, std::memory_order_release);
        return true;
    }
};
}  // namespace detail

namespace {
using detail::WebAccess;
using detail::WebOutcome;
using Clock = std::chrono::steady_clock;
using Result = WebRequest::Result;

constexpr const char* kAborted = "Request aborted";
// Replies held in memory larger than this are refused rather than exhausting memory.
constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{64} << 20;
// Redirects followed for one request before it fails.
constexpr long kMaxRedirects = 10;
// The longest the loop sleeps: libcurl's own timers wake it sooner, and so does a new request or
// an abort (curl_multi_wakeup); this only bounds how late a lost wake-up would be seen.
constexpr int kPollMs = 250;

const std::string& Empty() {
    static const std::string e;
    return e;
}

// Seconds as whole milliseconds, at least 1; 0 for "no limit".
long Milliseconds(float seconds) {
    if (!(seconds > 0)) return 0;
    return std::max(1L, std::lround(static_cast<double>(seconds) * 1000.0));
}

// One transfer on its way: the request, libcurl's handle for it, and where its body goes.
struct Transfer {
    std::shared_ptr<WebRequest> request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;  // the last status line received, e.g. "HTTP/1.1 404 Not Found"
    bool fromFile = false;   // a file:// address
    std::string body;        // the reply body of a Text or Texture request
    int fd = -1;             // the temporary file of a File request
    std::string tempPath;
    bool tooLarge = false;
    int writeErrno = 0;
    std::uint64_t received = 0;
    std::uint64_t limit = kMaxReplyBytes;
    std::string host;     // the request's host, for a refusal (public hosts only)
    std::string refused;  // why a connection was refused (public hosts only)

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        DiscardFile();
    }

    [[nodiscard]] bool Aborting() const { return WebAccess::aborting(*request).load(); }

    // Takes the next piece of the body: into memory, or into the temporary file. False when the
    // transfer must stop: the reply outgrew `limit` or the file could not be written.
    bool Append(const char* data, std::size_t n) {
        if (received + n > limit) {
            tooLarge = true;
            return false;
        }
        received += n;
        if (request->kind() != WebRequest::Kind::File) {
            body.append(data, n);
            return true;
        }
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                writeErrno = w < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<std::size_t>(w);
        }
        return true;
    }

    void DiscardFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        tempPath.clear();
    }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t n = size * count;
    return static_cast<Transfer*>(user)->Append(data, n) ? n : 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    const std::size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
        static_cast<Transfer*>(user)->statusLine = std::move(line);  // the last one wins: redirects come first
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->Aborting() ? 1 : 0;
}

// A part of `url` as libcurl reads it ("" when it has none).
std::string UrlPart(const std::string& url, CURLUPart which, unsigned flags = 0) {
    std::string text;
    if (CURLU* u = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(u, which, &part, flags) == CURLUE_OK)
            text = part;
        curl_free(part);
        curl_url_cleanup(u);
    }
    return text;
}

// A request header the caller may set: a well-formed line (one that would end the field and start
// another is never sent), and not one of those that frame the message, which are libcurl's.
bool Sendable(const std::string& header) {
    if (header.find_first_of("\r\n") != std::string::npos || header.find('\0') != std::string::npos) return false;
    const std::string name = header.substr(0, header.find(':'));
    return strcasecmp(name.c_str(), "Content-Length") != 0 && strcasecmp(name.c_str(), "Transfer-Encoding") != 0;
}

// The path of a file:// address when it names a folder ("" otherwise): libcurl would read a
// folder as an empty file.
std::string FolderNamed(const std::string& url) {
    const std::string path = UrlPart(url, CURLUPART_PATH, CURLU_URLDECODE);
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : std::string();
}

// Opens a socket only to a public address (requests for public hosts only), whichever address a
// name or a redirect led to.
curl_socket_t OpenPublicSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    const std::string why = web::NonPublicAddress(&address->addr);
    if (!why.empty()) {
        t->refused = web::RefusedHostError(t->host, why);
        Debug::LogWarning(t->refused);
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Moves the finished temporary file into place; false with `error` set when that fails.
bool CommitFile(Transfer& t, std::string& error) {
    int failed = ::fsync(t.fd) != 0 ? errno : 0;
    if (::close(t.fd) != 0 && !failed) failed = errno;
    t.fd = -1;
    if (failed) {
        error = "Cannot write " + t.request->path() + ": " + std::strerror(failed);
        return false;
    }
    if (::rename(t.tempPath.c_str(), t.request->path().c_str()) != 0) {
        error = "Cannot write " + t.request->path() + ": " + std::strerror(errno);
        return false;
    }
    t.tempPath.clear();
    return true;
}

WebOutcome Failure(Result result, std::string error) {
    WebOutcome p;
    p.result = result;
    p.error = std::move(error);
    return p;
}

// What libcurl's ending of a transfer means for its request.
WebOutcome Outcome(Transfer& t, CURLcode code) {
    WebRequest& r = *t.request;
    long status = 0;
    if (!t.fromFile) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    auto fail = [&](Result result, std::string error) {
        t.DiscardFile();
        WebOutcome p = Failure(result, std::move(error));
        p.responseCode = status;
        return p;
    };
    if (code == CURLE_ABORTED_BY_CALLBACK || t.Aborting()) return fail(Result::ConnectionError, kAborted);
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return fail(Result::DataProcessingError, "The reply is larger than " + std::to_string(t.limit) + " bytes");
    if (t.writeErrno) return fail(Result::DataProcessingError, "Cannot write " + r.path() + ": " + std::strerror(t.writeErrno));
    if (code != CURLE_OK)
        return fail(Result::ConnectionError, !t.refused.empty() ? t.refused
                                             : t.errorBuffer[0] ? std::string(t.errorBuffer)
                                                                : std::string(curl_easy_strerror(code)));

    const std::string statusText = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
    if (!t.fromFile && (status < 200 || status > 599))
        return fail(Result::ConnectionError, "The reply's status is not one HTTP defines: " + statusText);
    if (status >= 400) {
        WebOutcome p = fail(Result::ProtocolError, statusText);
        p.text = std::move(t.body);
        return p;
    }
    WebOutcome p;
    p.responseCode = status;
    switch (r.kind()) {
        case WebRequest::Kind::Text: p.text = std::move(t.body); break;
        case WebRequest::Kind::Texture: {
            auto texture = std::make_shared<Texture2D>();
            if (!texture->LoadImage(std::vector<std::uint8_t>(t.body.begin(), t.body.end())))
                return fail(Result::DataProcessingError, "The reply is not a PNG or JPEG picture");
            p.texture = std::move(texture);
            break;
        }
        case WebRequest::Kind::File: {
            // Only a complete "200 OK" is a file; other success codes (204, 206, ...) carry none.
            if (!t.fromFile && status != 200) return fail(Result::ProtocolError, statusText + ": no file in the reply");
            std::string error;
            if (!CommitFile(t, error)) return fail(Result::DataProcessingError, error);
            break;
        }
    }
    p.result = Result::Success;
    return p;
}

// One run of the network thread: its multi handle and its transfers. CancelAll ends a session;
// the next request starts a fresh one.
struct Session {
    CURLM* multi = curl_multi_init();
    std::atomic<bool> stopping{false};
    ReusedThread thread;
    std::vector<std::shared_ptr<WebRequest>> incoming;  // under the client's mutex
    std::vector<std::unique_ptr<Transfer>> active;      // the session's thread only

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        for (const auto& t : active) curl_multi_remove_handle(multi, t->easy);
        active.clear();
        if (multi) curl_multi_cleanup(multi);
    }
    void Wake() const {
        if (multi) curl_multi_wakeup(multi);
    }
};

class Client {
public:
    static Client& Instance() {
        static Client c;
        return c;
    }
    ~Client() { Stop(); }

    // `unreachable`: the device had no network when the request was sent; it fails on the
    // network thread like a request to a host that cannot be reached.
    void Submit(std::shared_ptr<WebRequest> request, bool unreachable) {
        std::lock_guard lock(mutex_);
        unpublished_.insert(request);
        if (unreachable) unreachable_.insert(request.get());
        if (!session_) {
            auto s = std::make_shared<Session>();
            s->incoming.push_back(std::move(request));
            s->thread = ReusedThread([this, s] { Loop(*s); });
            session_ = std::move(s);
            return;
        }
        session_->incoming.push_back(std::move(request));
        session_->Wake();
    }

    void Wake() {
        std::lock_guard lock(mutex_);
        if (session_) session_->Wake();
    }

    void CancelAll() {
        Stop();
        std::unordered_set<std::shared_ptr<WebRequest>> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(unpublished_);
            unreachable_.clear();
            answered_.clear();
        }
        answeredChanged_.notify_all();
        // Outcomes already on their way to a main loop are kept; the rest read as aborted.
        for (const auto& r : left) WebAccess::Publish(*r);
    }

    std::size_t ActiveCount() {
        std::lock_guard lock(mutex_);
        return unpublished_.size();
    }

    std::size_t UnansweredCount() {
        std::lock_guard lock(mutex_);
        return unpublished_.size() - answered_.size();
    }

    bool WaitUntilAnswered(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return answeredChanged_.wait_until(lock, deadline, [&] { return unpublished_.size() == answered_.size(); });
    }

private:
    Client() {
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            Debug::LogError(std::string("[web] libcurl could not start: ") + curl_easy_strerror(code));
    }

    void Stop() {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex_);
            s = std::move(session_);
            if (!s) return;
            s->stopping = true;
            s->Wake();
        }
        // A callback on the network thread may itself cancel everything: it cannot wait for itself.
        if (s->thread.runsHere()) s->thread.detach();
        else s->thread.join();
    }

    // Hands a finished request over: to its run's main loop, or right here.
    void Complete(Session& s, const std::shared_ptr<WebRequest>& request, WebOutcome outcome) {
        if (s.stopping) return;  // cancelled meanwhile: CancelAll settles the request
        WebRequest& r = *request;
        WebAccess::SetPending(r, std::move(outcome));
        // Queued before it counts as answered: whoever waits for the answer (RunFrames) then finds
        // it in the main loop's queue, so the next frame hands it over.
        World* world = WebAccess::world(r);
        if (world)
            world->Post([this, request] {
                if (WebAccess::Publish(*request)) Forget(request);
            });
        {
            std::lock_guard lock(mutex_);
            if (unpublished_.count(request)) answered_.insert(request.get());
        }
        answeredChanged_.notify_all();
        if (world) return;
        if (!WebAccess::Publish(r)) return;
        Forget(request);
        if (auto& callback = WebAccess::onNetworkThread(r)) callback(r);
    }

    void Forget(const std::shared_ptr<WebRequest>& request) {
        std::lock_guard lock(mutex_);
        unpublished_.erase(request);
        answered_.erase(request.get());
    }

    // Ends a transfer libcurl holds (or never took) and hands its outcome over.
    void Finish(Session& s, std::unique_ptr<Transfer> t, CURLcode code) {
        curl_multi_remove_handle(s.multi, t->easy);
        WebOutcome outcome = Outcome(*t, code);
        std::shared_ptr<WebRequest> request = t->request;
        t.reset();  // the handle and any temporary file go before anyone sees the outcome
        Complete(s, request, std::move(outcome));
    }

    void Start(Session& s, std::shared_ptr<WebRequest> request) {
        auto t = std::make_unique<Transfer>();
        t->request = std::move(request);
        WebRequest& r = *t->request;
        bool unreachable;
        {
            std::lock_guard lock(mutex_);
            unreachable = unreachable_.erase(&r) > 0;
        }
        if (t->Aborting()) return Complete(s, t->request, Failure(Result::ConnectionError, kAborted));
        if (unreachable)
            return Complete(s, t->request,
                            Failure(Result::ConnectionError, "Network is unreachable (the device has no network)"));
        if (r.kind() == WebRequest::Kind::File) {
            t->tempPath = r.path() + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
            t->fd = ::open(t->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (t->fd < 0) {
                const int e = errno;
                t->tempPath.clear();
                return Complete(s, t->request,
                                Failure(Result::DataProcessingError, "Cannot write " + r.path() + ": " + std::strerror(e)));
            }
        }
        if (r.maxBytes > 0 && r.maxBytes < t->limit) t->limit = r.maxBytes;
        t->fromFile = r.url().size() >= 5 && strncasecmp(r.url().c_str(), "file:", 5) == 0;
        if (t->fromFile)
            if (std::string folder = FolderNamed(r.url()); !folder.empty())
                return Complete(s, t->request,
                                Failure(Result::ConnectionError, "Couldn't read file " + folder + ": " + std::strerror(EISDIR)));
        CURL* e = t->easy = curl_easy_init();
        if (!e) return Complete(s, t->request, Failure(Result::ConnectionError, "libcurl could not make a transfer"));
        curl_easy_setopt(e, CURLOPT_URL, r.url().c_str());
        if (r.publicHostsOnly && !t->fromFile) {
            t->host = UrlPart(r.url(), CURLUPART_HOST);
            if (!web::ProxyConfiguredFor(strncasecmp(r.url().c_str(), "https:", 6) == 0 ? "https" : "http")) {
                curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OpenPublicSocket);
                curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
                // Its own connection, opened (and so checked) here, never one another request left open.
                curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
                curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            } else if (const std::string literal = web::NonPublicLiteralHost(t->host); !literal.empty()) {
                // Through a proxy the proxy looks the name up; only the host as written can be checked.
                const std::string error = web::RefusedHostError(t->host, literal);
                Debug::LogWarning(error);
                return Complete(s, t->request, Failure(Result::ConnectionError, error));
            }
        }
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "stuntline");
        // Every encoding this libcurl decodes is asked for, and a compressed reply is read as its document.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_TRANSFER_ENCODING, 1L);
        // A reply that announces its size is refused before its body comes.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->limit));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        const long overall = Milliseconds(r.timeout);
        long connect = Milliseconds(r.connectTimeout);
        if (overall > 0 && (connect == 0 || connect > overall)) connect = overall;
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, overall);
        const std::string& method = r.method.empty() ? std::string("GET") : r.method;
        if (method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
        } else if (method != "GET") {
            // A method is one token: anything else would rewrite the request line.
            if (!std::all_of(method.begin(), method.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                return Complete(s, t->request, Failure(Result::ConnectionError, "Malformed method: " + method));
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        for (const std::string& h : r.headers)
            if (Sendable(h)) t->headers = curl_slist_append(t->headers, h.c_str());
        if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        if (curl_multi_add_handle(s.multi, e) != CURLM_OK)
            return Complete(s, t->request, Failure(Result::ConnectionError, "libcurl could not start the transfer"));
        s.active.push_back(std::move(t));
    }

    // Takes the transfer of this handle off the active list.
    static std::unique_ptr<Transfer> Take(Session& s, CURL* easy) {
        auto it = std::find_if(s.active.begin(), s.active.end(), [easy](const auto& t) { return t->easy == easy; });
        if (it == s.active.end()) return nullptr;
        std::unique_ptr<Transfer> t = std::move(*it);
        s.active.erase(it);
        return t;
    }

    void Loop(Session& s) {
        if (!s.multi) Debug::LogError("[web] libcurl could not make a multi handle: no network");
        while (!s.stopping) {
            std::vector<std::shared_ptr<WebRequest>> fresh;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(s.incoming);
            }
            for (auto& r : fresh) {
                if (s.multi) Start(s, std::move(r));
                else Complete(s, r, Failure(Result::ConnectionError, "libcurl could not make a multi handle"));
            }
            if (!s.multi) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // An abort must not wait for the transfer's next progress call: a stalled server makes none.
            std::vector<CURL*> aborted;
            for (const auto& t : s.active)
                if (t->Aborting()) aborted.push_back(t->easy);
            for (CURL* easy : aborted)
                if (auto t = Take(s, easy)) Finish(s, std::move(t), CURLE_ABORTED_BY_CALLBACK);
            int running = 0;
            curl_multi_perform(s.multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(s.multi, &queued))
                if (msg->msg == CURLMSG_DONE)
                    if (auto t = Take(s, msg->easy_handle)) Finish(s, std::move(t), msg->data.result);
            if (s.stopping) break;
            int timeout = kPollMs;
            {
                // A request sent meanwhile has woken the poll already; this only saves a turn.
                std::lock_guard lock(mutex_);
                if (!s.incoming.empty() || s.stopping) timeout = 0;
            }
            curl_multi_poll(s.multi, nullptr, 0, timeout, nullptr);
        }
        // Stopped: the transfers end with the session and nobody hears of them (CancelAll settles
        // the requests).
        std::lock_guard lock(mutex_);
        s.incoming.clear();
    }

    std::mutex mutex_;
    std::shared_ptr<Session> session_;
    std::unordered_set<std::shared_ptr<WebRequest>> unpublished_;
    std::unordered_set<const WebRequest*> unreachable_;  // sent while the device had no network
    std::unordered_set<const WebRequest*> answered_;     // unpublished, but their outcome is on its way
    std::condition_variable answeredChanged_;            // told when a request is answered or cancelled
    std::atomic<std::uint64_t> tempCounter_{0};
};
}  // namespace

WebRequest::WebRequest(Kind kind, std::string url, std::string path, float timeoutSeconds)
    : timeout(timeoutSeconds), kind_(kind), url_(std::move(url)), path_(std::move(path)) {}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, float timeoutSeconds) {
    return std::make_shared<WebRequest>(Kind::Text, std::move(url), std::string(), timeoutSeconds);
}
std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url, float timeoutSeconds) {
    return std::make_shared<WebRequest>(Kind::Texture, std::move(url), std::string(), timeoutSeconds);
}
std::shared_ptr<WebRequest> WebRequest::GetFile(std::string url, std::string path, float timeoutSeconds) {
    return std::make_shared<WebRequest>(Kind::File, std::move(url), std::move(path), timeoutSeconds);
}

WebRequestWait WebRequest::Send() {
    auto self = shared_from_this();
    if (sent_) {
        Debug::LogError("A web request was sent twice: " + url_);
        return {self};
    }
    sent_ = true;
    if (!onNetworkThread_) world_ = World::Current();
    // Airplane mode: nothing leaves the device, but its own files (file://) stay readable.
    const bool unreachable =
        Application::internetReachability() == NetworkReachability::NotReachable && url_.rfind("file:", 0) != 0;
    Client::Instance().Submit(self, unreachable);
    return {self};
}

void WebRequest::Abort() {
    if (abortRequested_.exchange(true) || isDone()) return;
    Client::Instance().Wake();
}

const std::string& WebRequest::error() const { return isDone() ? error_ : Empty(); }
const std::string& WebRequest::text() const { return isDone() ? text_ : Empty(); }
std::shared_ptr<Texture2D> WebRequest::texture() const { return isDone() ? texture_ : nullptr; }

std::shared_ptr<WebRequest> WebClient::DownloadFileAsync(std::string url, std::string path,
                                                         std::function<void(const WebRequest&)> completed, float timeoutSeconds,
                                                         std::uint64_t maxBytes) {
    auto request = WebRequest::GetFile(std::move(url), std::move(path), timeoutSeconds);
    request->maxBytes = maxBytes;
    WebAccess::onNetworkThread(*request) = completed ? std::move(completed) : [](const WebRequest&) {};
    request->Send();
    return request;
}

void WebClient::CancelAll() { Client::Instance().CancelAll(); }

std::size_t WebClient::ActiveCount() { return Client::Instance().ActiveCount(); }
std::size_t WebClient::UnansweredCount() { return Client::Instance().UnansweredCount(); }
bool WebClient::WaitUntilAnswered(std::chrono::steady_clock::time_point deadline) {
    return Client::Instance().WaitUntilAnswered(deadline);
}

}  // namespace engine
