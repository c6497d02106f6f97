// Web requests: one network thread carries every transfer, so any number of requests can be in
// flight without a thread each, and finished transfers are handed to the main loop of the run
// that sent them (World::Post). http:// goes over our own HTTP client, https:// (and http://
// through a proxy) over libcurl, loaded only when such a request comes; file:// is read here.
// Whichever carried a transfer, its outcome is made below, the same way.
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "runtime/web_curl.h"
#include "runtime/web_http.h"
#include "runtime/web_preload.h"
#include "runtime/web_transfer.h"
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

namespace web {

long Milliseconds(float seconds) {
    if (!(seconds > 0)) return 0;
    return std::max(1L, std::lround(static_cast<double>(seconds) * 1000.0));
}

bool Transfer::Append(const char* data, std::size_t n) {
    if (received + n > limit) {
        tooLarge = true;
        return false;
    }
    received += n;
    if (request->kind() != WebRequest::Kind::File) {
        body.append(data, n);
        return true;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            writeErrno = w < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

void Transfer::DiscardFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
}

bool Transfer::Aborting() const { return detail::WebAccess::aborting(*request).load(); }

Clock::time_point Transfer::Deadline() const {
    const long ms = Milliseconds(request->timeout);
    return ms > 0 ? started + std::chrono::milliseconds(ms) : Clock::time_point::max();
}

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) Debug::LogError(std::string("[web] no wake-up for the network thread: ") + std::strerror(errno));
}
Waker::~Waker() {
    if (fd_ >= 0) ::close(fd_);
}
void Waker::Wake() const {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}
void Waker::Drain() const {
    std::uint64_t n = 0;
    if (fd_ >= 0) (void)!::read(fd_, &n, sizeof n);
}

}  // namespace web

namespace {
using detail::WebAccess;
using detail::WebOutcome;
using web::Clock;
using web::Ending;
using web::Finished;
using web::Transfer;
using Result = WebRequest::Result;

constexpr const char* kAborted = "Request aborted";
// The longest the loop waits while libcurl has transfers: it keeps its own timers, which its
// poll honours, so this only bounds how late a stop is seen if a wake-up were lost.
constexpr int kCurlPollMs = 250;

const std::string& Empty() {
    static const std::string e;
    return e;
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

WebOutcome Outcome(Transfer& t, Ending ending, std::string failure) {
    WebOutcome p;
    WebRequest& r = *t.request;
    p.responseCode = t.fromFile ? 0 : t.responseCode;
    auto fail = [&](Result result, std::string error) {
        p.result = result;
        p.error = std::move(error);
        t.DiscardFile();
        return p;
    };
    if (ending == Ending::Aborted || WebAccess::aborting(r).load()) return fail(Result::ConnectionError, kAborted);
    if (ending == Ending::TooLarge)
        return fail(Result::DataProcessingError, "The reply is larger than " + std::to_string(t.limit) + " bytes");
    if (ending == Ending::WriteFailed)
        return fail(Result::DataProcessingError, "Cannot write " + r.path() + ": " + std::strerror(t.writeErrno));
    if (ending == Ending::Failed) return fail(Result::ConnectionError, std::move(failure));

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
            if (!t.fromFile && p.responseCode != 200) return fail(Result::ProtocolError, status + ": no file in the reply");
            std::string error;
            if (!CommitFile(t, error)) return fail(Result::DataProcessingError, error);
            break;
        }
    }
    p.result = Result::Success;
    return p;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a file:// address into the transfer. Only this device's files: "file:///path" and
// "file://localhost/path"; the path is percent-decoded, and a query or fragment is no part of it.
Finished ReadLocalFile(std::unique_ptr<Transfer> t) {
    Finished f{std::move(t), Ending::Complete, {}};
    Transfer& tr = *f.transfer;
    tr.fromFile = true;
    auto failed = [&](std::string why) {
        f.ending = Ending::Failed;
        f.error = std::move(why);
        return std::move(f);
    };
    const std::string& url = tr.request->url();
    std::string rest = url.substr(std::strlen("file://"));
    if (rest.size() >= 9 && strncasecmp(rest.c_str(), "localhost", 9) == 0 && (rest.size() == 9 || rest[9] == '/'))
        rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return failed("Only this device's files can be read: " + url);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.find('\0') != std::string::npos) return failed("Malformed file address: " + url);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("Couldn't open file " + path + ": " + std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed("Couldn't read file " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return failed("Couldn't read file " + path + ": " + std::strerror(EISDIR));
    // A file's size is known before it is read: one over the cap is refused at once.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > tr.limit) {
        tr.tooLarge = true;
        f.ending = Ending::TooLarge;
        return f;
    }
    char buffer[64 * 1024];
    for (;;) {
        if (WebAccess::aborting(*tr.request).load()) {
            f.ending = Ending::Aborted;
            return f;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed("Couldn't read file " + path + ": " + std::strerror(errno));
        if (n == 0) return f;
        if (!tr.Append(buffer, static_cast<std::size_t>(n))) {
            f.ending = tr.tooLarge ? Ending::TooLarge : Ending::WriteFailed;
            return f;
        }
    }
}

// One run of the network thread: its transports and its transfers. CancelAll ends a session;
// the next request starts a fresh one.
struct Session {
    std::shared_ptr<const web::Waker> waker = std::make_shared<web::Waker>();
    std::atomic<bool> stopping{false};
    bool preload = false;  // make the libcurl transport as soon as the thread starts
    std::thread thread;
    std::vector<std::shared_ptr<WebRequest>> incoming;  // under the client's mutex
    // The session's thread only:
    std::unique_ptr<web::HttpTransport> http;
    std::unique_ptr<web::CurlTransport> curl;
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
            auto s = std::make_shared<Session>();
            s->incoming.push_back(std::move(request));
            s->thread = std::thread([this, s] { Loop(*s); });
            session_ = std::move(s);
            return;
        }
        session_->incoming.push_back(std::move(request));
        session_->waker->Wake();
    }

    // Opens a session at once, whose thread starts by loading libcurl.
    void Open() {
        std::lock_guard lock(mutex_);
        if (session_) return;
        auto s = std::make_shared<Session>();
        s->preload = true;
        s->thread = std::thread([this, s] { Loop(*s); });
        session_ = std::move(s);
    }

    void Wake() {
        std::lock_guard lock(mutex_);
        if (session_) session_->waker->Wake();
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
    void Stop() {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex_);
            s = std::move(session_);
            if (!s) return;
            s->stopping = true;
            s->waker->Wake();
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

    static WebOutcome Failure(Result result, std::string error) {
        WebOutcome p;
        p.result = result;
        p.error = std::move(error);
        return p;
    }

    void Finish(Session& s, Finished f) {
        WebOutcome outcome = Outcome(*f.transfer, f.ending, std::move(f.error));
        std::shared_ptr<WebRequest> request = f.transfer->request;
        f.transfer.reset();  // any temporary file goes before anyone sees the outcome
        Complete(s, request, std::move(outcome));
    }

    // The libcurl transport, made when the first transfer needs it: a session that speaks only
    // http:// and file:// never loads libcurl. Null when libcurl cannot be loaded (said once).
    web::CurlTransport* Curl(Session& s, std::string& error) {
        if (s.curl) return s.curl.get();
        s.curl = web::CurlTransport::Make(error);
        if (!s.curl) {
            static std::once_flag said;
            std::call_once(said, [&error] { Debug::LogError("[web] no network: " + error); });
        }
        return s.curl.get();
    }

    void ToCurl(Session& s, std::unique_ptr<Transfer> t, const std::string& url, int redirectsLeft, std::vector<Finished>& done) {
        std::string error;
        if (web::CurlTransport* curl = Curl(s, error)) return curl->Add(std::move(t), url, redirectsLeft, done);
        done.push_back({std::move(t), Ending::Failed, std::move(error)});
    }

    void Start(Session& s, std::shared_ptr<WebRequest> request, std::vector<Finished>& done) {
        auto t = std::make_unique<Transfer>();
        t->request = std::move(request);
        t->started = Clock::now();
        WebRequest& r = *t->request;
        bool unreachable;
        {
            std::lock_guard lock(mutex_);
            unreachable = unreachable_.erase(&r) > 0;
        }
        if (WebAccess::aborting(r).load()) return done.push_back({std::move(t), Ending::Aborted, {}});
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
        if (r.maxBytes > 0 && r.maxBytes < t->limit) t->limit = r.maxBytes;
        t->method = r.method.empty() ? "GET" : r.method;
        t->sendBody = t->method == "POST";
        const std::string scheme = web::SchemeOf(r.url());
        if (scheme == "file") return done.push_back(ReadLocalFile(std::move(t)));
        if (scheme == "https" || (scheme == "http" && web::NeedsLibcurl(r.url())))
            return ToCurl(s, std::move(t), r.url(), web::kMaxRedirects, done);
        if (scheme == "http") {
            if (!s.http) s.http = std::make_unique<web::HttpTransport>(s.waker);
            return s.http->Add(std::move(t), r.url(), web::kMaxRedirects, done);
        }
        done.push_back({std::move(t), Ending::Failed,
                        "Unsupported address (only http://, https:// and file://): " +
                            (scheme.empty() ? std::string("no scheme") : scheme + "://")});
    }

    void Loop(Session& s) {
        std::vector<Finished> done;
        std::vector<web::Handoff> handoffs;
        std::vector<pollfd> fds;
        if (s.preload) {
            std::string error;
            (void)Curl(s, error);  // a failure is said once; transfers that need it then fail with the reason
        }
        auto settle = [&] {
            for (web::Handoff& h : handoffs) ToCurl(s, std::move(h.transfer), h.url, h.redirectsLeft, done);
            handoffs.clear();
            for (Finished& f : done) Finish(s, std::move(f));
            done.clear();
        };
        while (!s.stopping) {
            std::vector<std::shared_ptr<WebRequest>> fresh;
            {
                std::lock_guard lock(mutex_);
                fresh.swap(s.incoming);
            }
            for (auto& r : fresh) Start(s, std::move(r), done);
            if (s.curl) s.curl->Perform(done);
            settle();
            if (s.stopping) break;

            fds.clear();
            fds.push_back({s.waker->fd(), POLLIN, 0});
            if (s.http) s.http->Prepare(fds);
            int timeout = s.http ? s.http->TimeoutMs(Clock::now()) : -1;
            if (s.waker->fd() < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);  // no wake-up: look often
            {
                // A request sent meanwhile has woken the waker already; this only saves a turn.
                std::lock_guard lock(mutex_);
                if (!s.incoming.empty() || s.stopping) timeout = 0;
            }
            if (s.curl) {
                s.curl->Poll(fds, timeout < 0 ? kCurlPollMs : std::min(timeout, kCurlPollMs));
                // libcurl reports readable and writable only; a failed connect shows as an error.
                if (fds.size() > 1) (void)::poll(fds.data() + 1, fds.size() - 1, 0);
            } else {
                while (::poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {}
            }
            if (fds[0].revents & POLLIN) s.waker->Drain();
            if (s.http) s.http->Process(fds, done, handoffs);
            settle();
        }
        // Stopped: the transfers end here and nobody hears of them (CancelAll settles the requests).
        s.http.reset();
        s.curl.reset();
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
void PreloadWebLibrary() { Client::Instance().Open(); }
bool WebNeedsLibrary(const std::string& url) { return web::NeedsLibcurl(url); }

std::size_t WebClient::ActiveCount() { return Client::Instance().ActiveCount(); }
std::size_t WebClient::UnansweredCount() { return Client::Instance().UnansweredCount(); }
bool WebClient::WaitUntilAnswered(std::chrono::steady_clock::time_point deadline) {
    return Client::Instance().WaitUntilAnswered(deadline);
}

}  // namespace engine
