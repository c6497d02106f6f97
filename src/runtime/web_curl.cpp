// The libcurl transport: a multi handle drives its transfers; its poll watches the other
// transport's descriptors and the network thread's wake-up as well.
#include "runtime/web_curl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "runtime/curl_library.h"
#include "runtime/web_host_scope.h"

namespace engine::web {
namespace {

// Connections open at once; further transfers wait inside curl for a free one.
constexpr long kMaxConnections = 8;

const curl::Library& Lib() { return curl::Get(); }

}  // namespace

struct CurlTransport::Entry {
    std::unique_ptr<Transfer> transfer;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string method;  // kept alive for CURLOPT_CUSTOMREQUEST
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string host;     // the request's host, for a refusal
    std::string refused;  // why a connection was refused (public hosts only)

    // The easy handle goes first: it still refers to the header list, which curl does not copy.
    ~Entry() {
        if (easy) Lib().easy_cleanup(easy);
        if (headers) Lib().slist_free_all(headers);
    }
};

namespace {

// Returning a count other than n makes curl stop with CURLE_WRITE_ERROR. Remove then reads
// tooLarge and writeErrno on the transfer to tell why Append refused the data.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* e = static_cast<CurlTransport::Entry*>(user);
    const std::size_t n = size * count;
    return e->transfer->Append(data, n) ? n : 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* e = static_cast<CurlTransport::Entry*>(user);
    const std::size_t n = size * count;
    // Curl passes one header line per call without a terminating zero, so the length is checked
    // before the bytes are compared. Other headers are accepted and ignored.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
        e->transfer->statusLine = std::move(line);  // the last one wins: redirects come first
    }
    return n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK, the same code Perform uses
// when it removes an aborted transfer itself.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* e = static_cast<CurlTransport::Entry*>(user);
    return e->transfer->Aborting() ? 1 : 0;
}

// Opens a socket only to a public address (requests for public hosts only).
curl_socket_t OpenPublicSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* e = static_cast<CurlTransport::Entry*>(user);
    const std::string why = NonPublicAddress(&address->addr);
    if (!why.empty()) {
        e->refused = RefusedHostError(e->host, why);
        Debug::LogWarning(e->refused);
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// What is left of a time limit that began at `started`, in milliseconds (at least 1); 0: none.
long LeftMs(long limitMs, Clock::time_point started) {
    if (limitMs <= 0) return 0;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    // A used-up limit must not become 0, which curl takes as no limit of ours. With a limit of
    // 30000, 29500 ms spent leaves 500, while 31000 ms spent gives 1, so the transfer times out
    // almost at once.
    return std::max(1L, limitMs - static_cast<long>(spent));
}

}  // namespace

std::unique_ptr<CurlTransport> CurlTransport::Make(std::string& error) {
    const curl::Library& lib = Lib();
    if (!lib.loaded) {
        error = lib.error;
        return nullptr;
    }
    std::unique_ptr<CurlTransport> t(new CurlTransport);
    CURLM* multi = lib.multi_init();
    if (!multi) {
        error = "libcurl could not make a multi handle";
        return nullptr;
    }
    lib.multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaxConnections);
    t->multi_ = multi;
    return t;
}

CurlTransport::~CurlTransport() {
    // Handles leave the multi handle before clear() destroys them, and the multi handle goes last.
    // When Make fails to get one, active_ is empty and multi_ is null, so nothing is called.
    for (auto& e : active_) Lib().multi_remove_handle(multi_, e->easy);
    active_.clear();
    if (multi_) Lib().multi_cleanup(multi_);
}

void CurlTransport::Add(std::unique_ptr<Transfer> t, const std::string& url, int redirectsLeft, std::vector<Finished>& done) {
    const curl::Library& lib = Lib();
    auto entry = std::make_unique<Entry>();
    Entry& en = *entry;
    en.transfer = std::move(t);
    const WebRequest& r = *en.transfer->request;
    CURL* e = en.easy = lib.easy_init();
    if (!e) return done.push_back({std::move(en.transfer), Ending::Failed, "libcurl could not make a transfer"});
    // A reply that announces its size is refused before its body comes.
    lib.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(en.transfer->limit));
    lib.easy_setopt(e, CURLOPT_URL, url.c_str());
    if (r.publicHostsOnly) {
        Address parsed;
        std::string why;
        if (Address::Parse(url, parsed, why)) en.host = parsed.host;
        if (!ProxyConfiguredFor(url.rfind("https", 0) == 0 ? "https" : "http")) {
            lib.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OpenPublicSocket);
            lib.easy_setopt(e, CURLOPT_OPENSOCKETDATA, &en);
        } else if (const std::string literal = NonPublicLiteralHost(en.host); !literal.empty()) {
            // Through a proxy the proxy looks the name up; only the host as written can be checked.
            const std::string error = RefusedHostError(en.host, literal);
            Debug::LogWarning(error);
            return done.push_back({std::move(en.transfer), Ending::Failed, error});
        }
    }
    lib.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(redirectsLeft));
    lib.easy_setopt(e, CURLOPT_USERAGENT, "stuntline");
    lib.easy_setopt(e, CURLOPT_ERRORBUFFER, en.errorBuffer);
    lib.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    lib.easy_setopt(e, CURLOPT_WRITEDATA, &en);
    lib.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    lib.easy_setopt(e, CURLOPT_HEADERDATA, &en);
    lib.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    lib.easy_setopt(e, CURLOPT_XFERINFODATA, &en);
    // A transfer handed over after redirects has used some of its time already.
    const long overall = Milliseconds(r.timeout);
    long connect = LeftMs(Milliseconds(r.connectTimeout), en.transfer->started);
    if (overall > 0) connect = std::min(connect > 0 ? connect : overall, LeftMs(overall, en.transfer->started));
    lib.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect);
    lib.easy_setopt(e, CURLOPT_TIMEOUT_MS, LeftMs(overall, en.transfer->started));
    en.method = en.transfer->method;
    if (en.transfer->sendBody) {
        lib.easy_setopt(e, CURLOPT_POST, 1L);
        lib.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        lib.easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.body.c_str());
        if (en.method != "POST") lib.easy_setopt(e, CURLOPT_CUSTOMREQUEST, en.method.c_str());
    } else if (en.method != "GET") {
        lib.easy_setopt(e, CURLOPT_CUSTOMREQUEST, en.method.c_str());
    }
    for (const std::string& h : r.headers)
        if (SendsHeader(*en.transfer, h)) en.headers = lib.slist_append(en.headers, h.c_str());
    if (en.headers) lib.easy_setopt(e, CURLOPT_HTTPHEADER, en.headers);
    if (lib.multi_add_handle(multi_, e) != CURLM_OK)
        return done.push_back({std::move(en.transfer), Ending::Failed, "libcurl could not start the transfer"});
    active_.push_back(std::move(entry));
}

void CurlTransport::Remove(void* easy, int code, std::vector<Finished>& done) {
    auto it = std::find_if(active_.begin(), active_.end(), [easy](const auto& e) { return e->easy == easy; });
    if (it == active_.end()) return;
    std::unique_ptr<Entry> entry = std::move(*it);
    active_.erase(it);
    const curl::Library& lib = Lib();
    lib.multi_remove_handle(multi_, entry->easy);
    Transfer& t = *entry->transfer;
    // A transfer handed over after a redirect keeps the status that sent it here until curl has one.
    long status = 0;
    if (lib.easy_getinfo(entry->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) t.responseCode = status;
    Finished f;
    const auto c = static_cast<CURLcode>(code);
    if (c == CURLE_ABORTED_BY_CALLBACK) f.ending = Ending::Aborted;
    else if ((c == CURLE_WRITE_ERROR && t.tooLarge) || c == CURLE_FILESIZE_EXCEEDED) {
        t.tooLarge = true;
        f.ending = Ending::TooLarge;
    } else if (c == CURLE_WRITE_ERROR && t.writeErrno) f.ending = Ending::WriteFailed;
    else if (c != CURLE_OK) {
        f.ending = Ending::Failed;
        f.error = !entry->refused.empty() ? entry->refused
                  : entry->errorBuffer[0] ? std::string(entry->errorBuffer)
                                          : lib.easy_strerror(c);
    }
    f.transfer = std::move(entry->transfer);
    entry.reset();  // the easy handle goes before anyone sees the outcome
    done.push_back(std::move(f));
}

void CurlTransport::Perform(std::vector<Finished>& done) {
    // An abort must not wait for the transfer's next progress call: a stalled server makes none.
    std::vector<CURL*> aborted;
    for (const auto& e : active_)
        if (e->transfer->Aborting()) aborted.push_back(e->easy);
    // The handles were gathered first because Remove erases from active_, which would upset a loop
    // over it.
    for (CURL* easy : aborted) Remove(easy, CURLE_ABORTED_BY_CALLBACK, done);
    const curl::Library& lib = Lib();
    int running = 0;
    lib.multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = lib.multi_info_read(multi_, &queued))
        if (msg->msg == CURLMSG_DONE) Remove(msg->easy_handle, msg->data.result, done);
}

void CurlTransport::Poll(std::vector<pollfd>& fds, int timeoutMs) {
    std::vector<curl_waitfd> extra(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) extra[i] = {fds[i].fd, fds[i].events, 0};
    // Unlike multi_wait, multi_poll also sleeps for the timeout when there are no descriptors to
    // watch, so an idle loop does not spin.
    Lib().multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), timeoutMs, nullptr);
    for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = extra[i].revents;
}

}  // namespace engine::web
