// Web requests on libcurl: one network thread drives every transfer through a curl multi handle,
// so any number of requests can be in flight without a thread each, and finished transfers are
// handed to the main loop of the run that sent them (World::Post).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "runtime/curl_library.h"
#include "runtime/web_preload.h"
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
using Result = WebRequest::Result;

// Replies held in memory larger than this are refused rather than exhausting memory.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;
// Connections open at once; further transfers wait inside curl for a free one.
constexpr long kMaxConnections = 8;
constexpr const char* kAborted = "Request aborted";

const curl::Library& Lib() { return curl::Get(); }

const std::string& Empty() {
    static const std::string e;
    return e;
}

long Milliseconds(float seconds) {
    if (!(seconds > 0)) return 0;
    return std::max(1L, std::lround(static_cast<double>(seconds) * 1000.0));
}

struct Transfer {
    std::shared_ptr<WebRequest> request;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string body;
    std::string statusLine;
    int fd = -1;
    std::string tempPath;
    bool tooLarge = false;
    int writeErrno = 0;
    curl_slist* headers = nullptr;
    std::uint64_t received = 0;  // body bytes so far
    std::uint64_t limit = kMaxReplyBytes;

    ~Transfer() {
        if (easy) Lib().easy_cleanup(easy);
        if (headers) Lib().slist_free_all(headers);
        DiscardFile();
    }
    void DiscardFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        tempPath.clear();
    }
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->received + n > t->limit) {
        t->tooLarge = true;
        return 0;
    }
    t->received += n;
    if (t->request->kind() == WebRequest::Kind::File) {
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(t->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                t->writeErrno = w < 0 ? errno : ENOSPC;
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
        return n;
    }
    t->body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
        t->statusLine = std::move(line);  // the last one wins: redirects come first
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return WebAccess::aborting(*t->request).load() ? 1 : 0;
}

bool IsFileScheme(CURL* easy) {
    char* scheme = nullptr;
    if (Lib().easy_getinfo(easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme) return false;
    return strcasecmp(scheme, "file") == 0;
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

WebOutcome Outcome(Transfer& t, CURLcode code) {
    WebOutcome p;
    WebRequest& r = *t.request;
    if (t.easy) Lib().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &p.responseCode);
    auto fail = [&](Result result, std::string error) {
        p.result = result;
        p.error = std::move(error);
        t.DiscardFile();
        return p;
    };
    if (WebAccess::aborting(r).load()) return fail(Result::ConnectionError, kAborted);
    if ((code == CURLE_WRITE_ERROR && t.tooLarge) || code == CURLE_FILESIZE_EXCEEDED)
        return fail(Result::DataProcessingError, "The reply is larger than " + std::to_string(t.limit) + " bytes");
    if (code == CURLE_WRITE_ERROR && t.writeErrno)
        return fail(Result::DataProcessingError, "Cannot write " + r.path() + ": " + std::strerror(t.writeErrno));
    if (code != CURLE_OK)
        return fail(Result::ConnectionError, t.errorBuffer[0] ? std::string(t.errorBuffer) : Lib().easy_strerror(code));

    const bool fromFile = IsFileScheme(t.easy);
    if (fromFile) p.responseCode = 0;
    std::string status = t.statusLine.empty() ? "HTTP " + std::to_string(p.responseCode) : t.statusLine;
    if (p.responseCode >= 400) {
        p.text = std::move(t.body);
        return fail(Result::ProtocolError, status);
    }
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
            if (!fromFile && p.responseCode != 200) return fail(Result::ProtocolError, status + ": no file in the reply");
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
    CURLM* multi = nullptr;  // cleaned up by the session's thread, under the client's mutex
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::vector<std::shared_ptr<WebRequest>> incoming;            // under the client's mutex
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // the session's thread only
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
    void Submit(std::shared_ptr<WebRequest> request, bool unreachable = false) {
        std::lock_guard lock(mutex_);
        unpublished_.insert(request);
        if (unreachable) unreachable_.insert(request.get());
        if (!session_) {
            // The network thread makes the multi handle: it may have to wait for libcurl to load.
            auto s = std::make_shared<Session>();
            s->incoming.push_back(std::move(request));
            s->thread = std::thread([this, s] { Loop(*s); });
            session_ = std::move(s);
            return;
        }
        session_->incoming.push_back(std::move(request));
        if (session_->multi) Lib().multi_wakeup(session_->multi);
        else idle_.notify_all();
    }

    // Opens a session at once, whose thread starts by loading libcurl and making its multi handle.
    void Open() {
        std::lock_guard lock(mutex_);
        if (session_) return;
        auto s = std::make_shared<Session>();
        s->thread = std::thread([this, s] {
            (void)MakeMulti(*s);  // a failure is said once; transfers then fail with the reason
            Loop(*s);
        });
        session_ = std::move(s);
    }

    void Wake() {
        std::lock_guard lock(mutex_);
        if (session_ && session_->multi) Lib().multi_wakeup(session_->multi);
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

private:
    void Stop() {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex_);
            s = std::move(session_);
            if (!s) return;
            s->stopping = true;
            if (s->multi) Lib().multi_wakeup(s->multi);
            idle_.notify_all();
        }
        // A callback on the network thread may itself cancel everything: it cannot wait for itself.
        if (s->thread.get_id() == std::this_thread::get_id()) s->thread.detach();
        else s->thread.join();
    }

    // Hands a finished request over: to its run's main loop, or right here.
    void Complete(Session& s, const std::shared_ptr<WebRequest>& request, WebOutcome outcome) {
        if (s.stopping) return;  // cancelled meanwhile: CancelAll settles the request
        WebRequest& r = *request;
        WebAccess::SetPending(r, std::move(outcome));
        {
            std::lock_guard lock(mutex_);
            if (unpublished_.count(request)) answered_.insert(request.get());
        }
        if (World* world = WebAccess::world(r)) {
            world->Post([this, request] {
                if (WebAccess::Publish(*request)) Forget(request);
            });
            return;
        }
        if (!WebAccess::Publish(r)) return;
        Forget(request);
        if (auto& callback = WebAccess::onNetworkThread(r)) callback(r);
    }

    void Forget(const std::shared_ptr<WebRequest>& request) {
        std::lock_guard lock(mutex_);
        unpublished_.erase(request);
        answered_.erase(request.get());
    }

    static WebOutcome Failure(Result result, std::string error) {
        WebOutcome p;
        p.result = result;
        p.error = std::move(error);
        return p;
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
        if (WebAccess::aborting(r).load()) return Finish(s, std::move(t), CURLE_ABORTED_BY_CALLBACK);
        if (unreachable)
            return Complete(s, t->request,
                            Failure(Result::ConnectionError, "Network is unreachable (the device has no network)"));
        if (r.kind() == WebRequest::Kind::File) {
            t->tempPath = r.path() + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter_);
            t->fd = ::open(t->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (t->fd < 0) {
                int e = errno;
                t->tempPath.clear();
                return Complete(s, t->request,
                                Failure(Result::DataProcessingError, "Cannot write " + r.path() + ": " + std::strerror(e)));
            }
        }
        if (!s.multi && !MakeMulti(s)) return Complete(s, t->request, Failure(Result::ConnectionError, Lib().error));
        if (r.maxBytes > 0 && r.maxBytes < t->limit) t->limit = r.maxBytes;
        const curl::Library& lib = Lib();
        CURL* e = t->easy = lib.easy_init();
        if (!e) return Finish(s, std::move(t), CURLE_FAILED_INIT);
        // A reply that announces its size is refused before its body comes.
        lib.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->limit));
        lib.easy_setopt(e, CURLOPT_URL, r.url().c_str());
        lib.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        lib.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
        lib.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        lib.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        lib.easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        lib.easy_setopt(e, CURLOPT_USERAGENT, "stuntline");
        lib.easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        lib.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
        lib.easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        lib.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        lib.easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        lib.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        lib.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        lib.easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        lib.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(r.connectTimeout));
        lib.easy_setopt(e, CURLOPT_TIMEOUT_MS, Milliseconds(r.timeout));
        if (r.method == "POST") {
            lib.easy_setopt(e, CURLOPT_POST, 1L);
            lib.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            lib.easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
        } else if (r.method != "GET") {
            lib.easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        for (const std::string& h : r.headers)
            if (h.find_first_of("\r\n") == std::string::npos) t->headers = lib.slist_append(t->headers, h.c_str());
        if (t->headers) lib.easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        if (lib.multi_add_handle(s.multi, e) != CURLM_OK) return Finish(s, std::move(t), CURLE_FAILED_INIT);
        s.active.emplace(e, std::move(t));
    }

    void Finish(Session& s, std::unique_ptr<Transfer> t, CURLcode code) {
        WebOutcome outcome = Outcome(*t, code);
        std::shared_ptr<WebRequest> request = t->request;
        t.reset();  // the easy handle and any temporary file go before anyone sees the outcome
        Complete(s, request, std::move(outcome));
    }

    // The multi handle, made when the first transfer needs libcurl: a device without network never
    // loads it. False when libcurl cannot be loaded (said once).
    bool MakeMulti(Session& s) {
        const curl::Library& lib = Lib();
        if (!lib.loaded) {
            static std::once_flag said;
            std::call_once(said, [&lib] { Debug::LogError(std::string("[web] no network: ") + lib.error); });
            return false;
        }
        CURLM* multi = lib.multi_init();
        lib.multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
        std::lock_guard lock(mutex_);
        s.multi = multi;
        return true;
    }

    void Remove(Session& s, CURL* easy, CURLcode code) {
        auto it = s.active.find(easy);
        if (it == s.active.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        s.active.erase(it);
        Lib().multi_remove_handle(s.multi, easy);
        Finish(s, std::move(t), code);
    }

    void Loop(Session& s) {
        while (!s.stopping) {
            std::vector<std::shared_ptr<WebRequest>> fresh;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(s.incoming);
            }
            for (auto& r : fresh) Start(s, std::move(r));
            // An abort must not wait for the transfer's next progress call: a stalled server makes none.
            std::vector<CURL*> aborted;
            for (auto& [easy, t] : s.active)
                if (WebAccess::aborting(*t->request).load()) aborted.push_back(easy);
            for (CURL* easy : aborted) Remove(s, easy, CURLE_ABORTED_BY_CALLBACK);

            if (!s.multi) {
                // Nothing has needed libcurl yet: wait for the next request.
                std::unique_lock lock(mutex_);
                idle_.wait(lock, [&] { return s.stopping || !s.incoming.empty(); });
                continue;
            }
            int running = 0;
            Lib().multi_perform(s.multi, &running);
            int queued = 0;
            while (CURLMsg* msg = Lib().multi_info_read(s.multi, &queued))
                if (msg->msg == CURLMSG_DONE) Remove(s, msg->easy_handle, msg->data.result);
            // Requests sent while the multi handle was being made could not wake it: they are
            // started before it waits.
            bool more;
            {
                std::lock_guard lock(mutex_);
                more = !s.incoming.empty();
            }
            if (!s.stopping && !more) Lib().multi_poll(s.multi, nullptr, 0, 250, nullptr);
        }
        // Stopped: the transfers end here and nobody hears of them (CancelAll settles the requests).
        if (s.multi)
            for (auto& [easy, t] : s.active) Lib().multi_remove_handle(s.multi, easy);
        s.active.clear();
        std::lock_guard lock(mutex_);
        if (s.multi) Lib().multi_cleanup(s.multi);
        s.multi = nullptr;
        s.incoming.clear();
    }

    std::mutex mutex_;
    std::condition_variable idle_;  // the network thread waits here until a transfer needs libcurl
    std::shared_ptr<Session> session_;
    std::unordered_set<std::shared_ptr<WebRequest>> unpublished_;
    std::unordered_set<const WebRequest*> unreachable_;  // sent while the device had no network
    std::unordered_set<const WebRequest*> answered_;     // unpublished, but their outcome is on its way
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
void PreloadWebLibrary() { Client::Instance().Open(); }

std::size_t WebClient::ActiveCount() { return Client::Instance().ActiveCount(); }
std::size_t WebClient::UnansweredCount() { return Client::Instance().UnansweredCount(); }

}  // namespace engine
