// Our HTTP/1.1 client: one connection per request, each a small state machine moved on by the
// network thread's poll. Nothing here blocks: sockets are non-blocking, and a host name is looked
// up on a short-lived thread that wakes the loop when it has an answer.
#include "runtime/web_http.h"
#include "runtime/web_host_scope.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/log.h"

namespace engine::web {
namespace {

// A reply's status line, and its whole header block, may be no longer than these.
constexpr std::size_t kMaxStatusLine = 8 * 1024;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// A chunk's size line (with any extensions) and the trailer block.
constexpr std::size_t kMaxChunkLine = 1024;
// Bytes read from one connection per turn of the loop, so one fast reply cannot starve the rest.
constexpr std::size_t kReadPerTurn = 256 * 1024;
// Connections open at once to one server; further transfers to it wait their turn (their overall
// time limit runs meanwhile). Without a limit, a burst of requests overflows a small server's
// listen queue (cpp-httplib's holds five), and a dropped handshake is retried only after the
// kernel's one second.
constexpr std::size_t kMaxConnectionsPerServer = 4;

struct Peer {
    sockaddr_storage addr{};
    socklen_t length = 0;
};

// A name lookup on a thread of its own; the connection that asked may be gone when it ends.
struct Lookup {
    // Guards the three fields below, which the lookup thread writes and the network thread reads.
    // The thread and the connection each hold a shared_ptr to this, so whichever ends last frees
    // it.
    std::mutex mutex;
    bool done = false;
    std::vector<Peer> peers;
    std::string error;
};

// getaddrinfo's addresses for `host`: its return code, and what it found in `out`.
int Resolve(const std::string& host, int port, int family, int flags, std::vector<Peer>& out) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so getaddrinfo need not look up a service name.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    for (addrinfo* a = rc == 0 ? res : nullptr; a; a = a->ai_next) {
        // An address that would not fit the fixed storage is left out, so the copy below cannot
        // run past it. The list can therefore be empty even with a return code of 0.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Peer p;
        std::memcpy(&p.addr, a->ai_addr, a->ai_addrlen);
        p.length = a->ai_addrlen;
        out.push_back(p);
    }
    if (res) ::freeaddrinfo(res);
    return rc;
}

// Reads a host that is already an address, without a lookup; false means the host has to be
// treated as a name. inet_pton takes only the full four-part form, so a short one such as "127.1"
// is no match here and goes the way of names.
bool NumericPeer(const std::string& host, int port, Peer& out) {
    out = Peer{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        out.length = sizeof(sockaddr_in);
        return true;
    }
    // An IPv6 literal, perhaps with a zone ("fe80::1%eth0"): getaddrinfo reads those without a lookup.
    std::vector<Peer> found;
    if (Resolve(host, port, AF_INET6, AI_NUMERICHOST, found) != 0 || found.empty()) return false;
    out = found.front();
    return true;
}

bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    // As unsigned char, bytes from 0x80 up are caught by the range test. That test also has to
    // come before strchr, which would find a zero byte as the end of its own string.
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
    return true;
}

// Strips blanks at both ends, and at the back also the '\r' that is left when a line is cut at its
// '\n'.
std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

long SinceMs(Clock::time_point from, Clock::time_point now) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
}

}  // namespace

// One transfer's way through a connection: Resolving, Connecting, Sending, Head, Body, with
// Resolving or Connecting skipped when there is nothing to wait for. A redirect goes back to the
// start with the same object. It is over once `finished` or `handoff` is set; both take the
// transfer with them, so `t` is null from then on and nothing may touch it. That is why the steps
// return straight after End or Fail.
struct HttpTransport::Connection {
    enum class Stage { Resolving, Connecting, Sending, Head, Body };
    enum class BodyMode { None, Length, Chunked, UntilClose };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    std::unique_ptr<Transfer> t;
    std::shared_ptr<const Waker> waker;
    std::string url;
    // Filled in by Begin from `url`; until then only `url` says where the transfer goes.
    Address address;
    int redirectsLeft = 0;
    bool begun = false;  // waiting for a free connection until then
    Stage stage = Stage::Resolving;

    std::shared_ptr<Lookup> lookup;
    std::vector<Peer> peers;
    // Index of the address to try next. It only goes up, so each address gets one attempt per
    // Begin.
    std::size_t nextPeer = 0;
    int lastConnectErrno = 0;
    int fd = -1;
    Clock::time_point connectStarted;
    Clock::time_point connectDeadline = Clock::time_point::max();

    std::string out;
    // How much of `out` the kernel has taken; a partial send goes on from here.
    std::size_t sent = 0;
    std::string in;  // received and not yet used

    // The reply being read.
    BodyMode mode = BodyMode::None;
    std::uint64_t remaining = 0;  // of the body (Length) or of the current chunk (Chunked)
    Chunk chunk = Chunk::Size;
    bool anyReply = false;  // a byte of a reply has arrived on this connection

    // Set when the transfer is over (or leaves for another transport).
    std::optional<Finished> finished;
    std::optional<Handoff> handoff;

    ~Connection() { Close(); }

    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    std::string HostPort() const { return address.host + " port " + std::to_string(address.port); }

    // Sets the outcome and gives up the transfer. Arguments that read `t` are worked out before
    // the call, so callers may build their message from it, but not use it afterwards.
    void End(Ending ending, std::string error = {}) {
        Close();
        finished = Finished{std::move(t), ending, std::move(error)};
    }
    void Fail(std::string error) { End(Ending::Failed, std::move(error)); }

    // Starts (or, after a redirect, starts again) at `url`.
    void Begin(Clock::time_point now) {
        // From here on the connection counts against its server's limit and its connect deadline
        // applies.
        begun = true;
        // After a redirect the old socket and everything read from it must go: leftover bytes in
        // `in` would be taken for the start of the next reply.
        Close();
        in.clear();
        out.clear();
        sent = 0;
        anyReply = false;
        peers.clear();
        nextPeer = 0;
        lastConnectErrno = 0;
        // Drops only our share of an earlier lookup; its thread keeps its own and can still
        // finish.
        lookup.reset();
        std::string error;
        if (!Address::Parse(url, address, error)) return Fail(error);
        // Built anew for each address, since a redirect may have changed the method, the body, the
        // Host and which headers may be sent. A malformed request fails here, before a socket is
        // opened.
        if (!BuildRequest(error)) return Fail(error);
        const float connectSeconds = t->request->connectTimeout > 0 ? t->request->connectTimeout : kDefaultConnectSeconds;
        connectStarted = now;
        // One limit for the lookup and all the addresses tried after it; Connect does not extend
        // it for the next address. A redirect gets a fresh one, but the overall limit still counts
        // from the transfer's own start.
        connectDeadline = now + std::chrono::milliseconds(Milliseconds(connectSeconds));
        Peer peer;
        if (NumericPeer(address.host, address.port, peer)) {
            peers.push_back(peer);
            return ConnectIfAllowed();
        }
        // Marked as IPv6 yet not readable as an address: a name lookup could not help, so it fails
        // here.
        if (address.ipv6) return Fail("Malformed address (not an IPv6 address)");
        if (strcasecmp(address.host.c_str(), "localhost") == 0) {
            // This machine, without asking the resolver, both ways.
            for (const char* loopback : {"127.0.0.1", "::1"})
                if (NumericPeer(loopback, address.port, peer)) peers.push_back(peer);
            // These go through the same check as looked-up addresses, so a request for public
            // hosts only is refused for "localhost" as well.
            return ConnectIfAllowed();
        }
        StartLookup();
    }

    void StartLookup() {
        stage = Stage::Resolving;
        lookup = std::make_shared<Lookup>();
        try {
            // The thread gets copies of all it needs and no pointer to the connection, because it
            // is detached and getaddrinfo cannot be interrupted: the connection may time out or be
            // aborted while it still runs.
            std::thread([l = lookup, host = address.host, port = address.port, w = waker] {
                std::vector<Peer> found;
                // AI_ADDRCONFIG leaves out address families this machine has no address for, which
                // could not be reached anyway.
                const int rc = Resolve(host, port, AF_UNSPEC, AI_ADDRCONFIG, found);
                {
                    std::lock_guard lock(l->mutex);
                    l->peers = std::move(found);
                    if (rc != 0) l->error = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
                    l->done = true;
                }
                // Only after the result is stored and the lock released: the loop that wakes up
                // must find `done` set. There is no descriptor to poll while resolving, so without
                // this the answer would lie unread until something else ended the poll.
                w->Wake();
            }).detach();
        } catch (const std::system_error& e) {
            // A thread that could not be started will never set `done`, so the transfer ends now
            // and does not sit until its deadline.
            Fail("Could not resolve host " + address.host + ": no thread for the lookup (" + e.what() + ")");
        }
    }

    void CheckLookup() {
        std::lock_guard lock(lookup->mutex);
        // Runs on each turn of the loop, whatever woke it, so an unfinished lookup is the normal
        // case here.
        if (!lookup->done) return;
        peers = std::move(lookup->peers);
        const std::string error = lookup->error;
        lookup.reset();
        // Judged by the addresses and not by the error: a lookup can succeed and still leave none
        // to use, and then the message has no reason at its end.
        if (peers.empty()) return Fail("Could not resolve host " + address.host + (error.empty() ? "" : ": " + error));
        ConnectIfAllowed();
    }

    // A request for public hosts only opens no connection when any address of its host is not one.
    void ConnectIfAllowed() {
        // Looks at the very list Connect works from, so no second lookup can come between the
        // check and the connection. Redirects pass through here again with their new host.
        if (t->request->publicHostsOnly) {
            for (const Peer& p : peers) {
                const std::string why = NonPublicAddress(reinterpret_cast<const sockaddr*>(&p.addr));
                if (why.empty()) continue;
                const std::string error = RefusedHostError(address.host, why);
                Debug::LogWarning(error);
                return Fail(error);
            }
        }
        Connect();
    }

    // Tries the next address; fails the transfer when none is left.
    void Connect() {
        Close();
        while (nextPeer < peers.size()) {
            // Moves on before the attempt, so that a later failure, seen in Connected, comes back
            // to the following address and not to this one.
            const Peer& p = peers[nextPeer++];
            fd = ::socket(p.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastConnectErrno = errno;
                continue;
            }
            const int one = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&p.addr), p.length) == 0) {
                stage = Stage::Sending;
                return Send();
            }
            // The connection goes on in the background in both cases; an interrupted connect must
            // not be called again but waited for like one in progress. The socket becomes writable
            // when it is decided.
            if (errno == EINPROGRESS || errno == EINTR) {
                stage = Stage::Connecting;
                return;
            }
            lastConnectErrno = errno;
            Close();
        }
        // Reports the last address's error. ECONNREFUSED stands in when no attempt left an errno.
        Fail("Failed to connect to " + HostPort() + ": " + std::strerror(lastConnectErrno ? lastConnectErrno : ECONNREFUSED));
    }

    void Connected() {
        int error = 0;
        socklen_t length = sizeof error;
        // Writable means only that the attempt is over, not that it worked; SO_ERROR tells which.
        // On failure the next address gets its turn.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            lastConnectErrno = error;
            return Connect();
        }
        stage = Stage::Sending;
        Send();
    }

    // The request: our headers, then the request's own, which replace ours of the same name
    // ("Name:" with nothing after removes ours; "Name;" sends it empty). The body's length and
    // the connection's end stay ours: they frame what goes over the wire.
    bool BuildRequest(std::string& error) {
        const std::string& method = t->method;
        if (!IsToken(method)) {
            error = "Malformed request method";
            return false;
        }
        // Our defaults. A line of the request with the same name overwrites the entry in place,
        // whatever its case, so each name goes out once; if the request itself gives a name twice,
        // the last one counts.
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Host", address.authority}, {"User-Agent", "stuntline"}, {"Accept", "*/*"}};
        if (t->sendBody) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        auto find = [&](const std::string& name) {
            return std::find_if(headers.begin(), headers.end(),
                                [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
        };
        for (const std::string& line : t->request->headers) {
            if (!SendsHeader(*t, line)) continue;
            const std::size_t colon = line.find(':');
            std::string name, value;
            bool keepEmpty = false;
            if (colon == std::string::npos) {
                // Without a colon only the "Name;" form means anything; other such lines are
                // skipped without an error.
                if (line.empty() || line.back() != ';') continue;
                name = Trim(line.substr(0, line.size() - 1));
                keepEmpty = true;
            } else {
                name = Trim(line.substr(0, colon));
                value = Trim(line.substr(colon + 1));
            }
            if (!IsToken(name)) continue;
            const std::string lower = Lower(name);
            // A second length or coding from the caller could contradict the body sent below, and
            // a kept-open connection would leave a reply without a length with no end.
            if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding") continue;
            auto it = find(name);
            // "Accept:" lands here and removes our Accept; "Accept;" has keepEmpty set and goes on
            // to send the name with an empty value.
            if (value.empty() && !keepEmpty) {
                if (it != headers.end()) headers.erase(it);
                continue;
            }
            if (it != headers.end()) it->second = value;
            else headers.emplace_back(name, value);
        }
        out = method + " " + address.target + " HTTP/1.1\r\n";
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        if (t->sendBody) out += "Content-Length: " + std::to_string(t->request->body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // Head and body form one string, so Send needs a single position for both.
        if (t->sendBody) out += t->request->body;
        return true;
    }

    void Send() {
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error; otherwise
            // SIGPIPE would by default end the whole process.
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            // The socket's buffer is full. The stage stays Sending, so Events asks for POLLOUT and
            // the next turn goes on from `sent`.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return Fail("Failed to send the request to " + HostPort() + ": " + std::strerror(errno));
            sent += static_cast<std::size_t>(n);
        }
        out.clear();
        stage = Stage::Head;
    }

    void Receive() {
        char buffer[64 * 1024];
        // Counts this turn's bytes against kReadPerTurn: four full reads of 64 KB use it up. What
        // is left stays in the socket, and the next poll reports it again.
        std::size_t taken = 0;
        // A redirect starts a new connection, which its own turn reads.
        const int reading = fd;
        while (!finished && !handoff && fd == reading && taken < kReadPerTurn) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n < 0) return Fail("Failed to receive the reply from " + HostPort() + ": " + std::strerror(errno));
            if (n == 0) return Closed();
            anyReply = true;
            taken += static_cast<std::size_t>(n);
            in.append(buffer, static_cast<std::size_t>(n));
            // Used after each read, so `in` holds little more than an unfinished line or header
            // and not the whole body.
            Use();
        }
    }

    // The server closed the connection: the end of the reply only when it said so.
    void Closed() {
        // Also reached after an interim reply such as 100, when the real one never came; anyReply
        // is set then, and the second message is given.
        if (stage == Stage::Head) {
            if (!anyReply) return Fail("The server at " + HostPort() + " closed the connection without a reply");
            return Fail("The server at " + HostPort() + " closed the connection before the end of the reply's header");
        }
        switch (mode) {
            // Here closing is the only end marker there is, so the reply counts as complete. The
            // other modes know how much is due, and an early end is an error.
            case BodyMode::UntilClose: return End(Ending::Complete);
            case BodyMode::Length:
                return Fail("The connection closed with " + std::to_string(remaining) + " bytes of the reply unread");
            default: return Fail("The connection closed before the end of the chunked reply");
        }
    }

    // Uses what has arrived: the header block, then the body.
    void Use() {
        while (!finished && !handoff) {
            if (stage == Stage::Head) {
                if (!UseHead()) return;
            } else if (!UseBody()) {
                return;
            }
        }
    }

    // Finds the end of the next line in `in` from `from`; npos when it has not arrived.
    std::size_t LineEnd(std::size_t from) const { return in.find('\n', from); }

    // Parses a complete header block; false while it has not all arrived.
    bool UseHead() {
        // A line or block that has not ended yet counts with what has come of it.
        const std::size_t statusEnd = LineEnd(0);
        if ((statusEnd == std::string::npos ? in.size() : statusEnd) > kMaxStatusLine) {
            Fail("The reply's status line is longer than " + std::to_string(kMaxStatusLine) + " bytes");
            return false;
        }
        if (statusEnd == std::string::npos) return false;
        std::size_t headEnd = std::string::npos;
        // Looks for the blank line, with or without '\r'. In "HTTP/1.1 200 OK\r\n\r\n" the first
        // '\n' is at 16, so `at` is 17; the next is at 18 with '\r' before it, and headEnd is 19.
        for (std::size_t at = statusEnd + 1;;) {
            const std::size_t end = LineEnd(at);
            if (end == std::string::npos) break;
            if (end == at || (end == at + 1 && in[at] == '\r')) {
                headEnd = end + 1;
                break;
            }
            at = end + 1;
        }
        if ((headEnd == std::string::npos ? in.size() : headEnd) > kMaxHeaderBytes) {
            Fail("The reply's header is longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
            return false;
        }
        if (headEnd == std::string::npos) return false;
        // Blanks at the end go too, so "HTTP/1.1 200 " without a reason becomes the 12 characters
        // the check below accepts.
        std::string status = in.substr(0, statusEnd);
        while (!status.empty() && (status.back() == '\r' || status.back() == ' ')) status.pop_back();
        // "HTTP/1.x NNN reason"
        const bool wellFormed =
            status.size() >= 12 && status.compare(0, 7, "HTTP/1.") == 0 && std::isdigit(static_cast<unsigned char>(status[7])) &&
            status[8] == ' ' && std::isdigit(static_cast<unsigned char>(status[9])) &&
            std::isdigit(static_cast<unsigned char>(status[10])) && std::isdigit(static_cast<unsigned char>(status[11])) &&
            (status.size() == 12 || status[12] == ' ');
        if (!wellFormed) {
            Fail("The server at " + HostPort() + " did not answer in HTTP/1.x (a malformed status line)");
            return false;
        }
        // Three digits were checked above, so stoi can neither throw nor overflow.
        const int code = std::stoi(status.substr(9, 3));
        std::optional<std::uint64_t> length;
        bool chunked = false, encoded = false;
        std::string location;
        for (std::size_t at = statusEnd + 1; at < headEnd;) {
            const std::size_t end = LineEnd(at);
            std::string line = in.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;  // not a header: ignored, as lenient clients do
            const std::string name = Lower(Trim(line.substr(0, colon)));
            const std::string value = Trim(line.substr(colon + 1));
            if (name == "content-length") {
                // Nineteen digits always fit into 64 bits, so stoull below cannot overflow; a
                // sign, a blank inside or a list such as "5, 5" is malformed.
                if (value.empty() || value.size() > 19 ||
                    !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                    Fail("The reply from " + HostPort() + " has a malformed Content-Length");
                    return false;
                }
                const std::uint64_t n = std::stoull(value);
                // The same length given twice does no harm; two different ones leave the end of
                // the body open to doubt.
                if (length && *length != n) {
                    Fail("The reply from " + HostPort() + " has two different Content-Lengths");
                    return false;
                }
                length = n;
            } else if (name == "transfer-encoding") {
                encoded = true;
                const std::string codings = Lower(value);
                const std::size_t last = codings.find_last_not_of(" \t");
                // Only the last coding frames the body: "gzip, chunked" has its last character at
                // 12, so the seven from 6 on are compared and match. "chunked, gzip" does not.
                chunked = last != std::string::npos && last + 1 >= 7 && codings.compare(last + 1 - 7, 7, "chunked") == 0;
            } else if (name == "location") {
                location = value;
            }
        }
        // Removes the header block alone; body bytes that came with it stay at the front of `in`.
        in.erase(0, headEnd);
        // Set before a redirect is followed, so a transfer handed to the other transport carries
        // the status that sent it there.
        t->responseCode = code;
        t->statusLine = status;
        if (code >= 100 && code < 200) {
            if (code == 101) {
                Fail("The server at " + HostPort() + " switched protocols unasked");
                return false;
            }
            // The stage is still Head and this block is gone from `in`, so Use parses the next one
            // from the start.
            return true;  // an interim reply: the real one follows
        }
        // Without a Location there is nowhere to go, and the reply is delivered like any other,
        // body included.
        if ((code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && !location.empty()) {
            Redirect(code, location);
            // False stops Use: by now the transfer has failed, left, or begun again with an empty
            // `in`.
            return false;
        }
        const bool head = t->method == "HEAD";
        // These replies have no body whatever their headers say. A HEAD reply may well announce a
        // Content-Length, and waiting for those bytes would end in an error. A transfer coding
        // then takes precedence over a length.
        if (head || code == 204 || code == 304) mode = BodyMode::None;
        else if (chunked) mode = BodyMode::Chunked;
        else if (encoded) mode = BodyMode::UntilClose;  // a coding we did not ask for, without chunks
        else if (length) mode = BodyMode::Length;
        else mode = BodyMode::UntilClose;
        remaining = mode == BodyMode::Length ? *length : 0;
        chunk = Chunk::Size;
        // A reply that announces its size is refused before its body comes.
        if (mode == BodyMode::Length && remaining > t->limit) {
            t->tooLarge = true;
            End(Ending::TooLarge);
            return false;
        }
        stage = Stage::Body;
        if (mode == BodyMode::None || (mode == BodyMode::Length && remaining == 0)) End(Ending::Complete);
        return true;
    }

    bool Take(const char* data, std::size_t n) {
        if (t->Append(data, n)) return true;
        // Append refuses for two reasons, and tooLarge tells them apart: set, the reply went past
        // its limit; not set, the bytes could not be stored.
        End(t->tooLarge ? Ending::TooLarge : Ending::WriteFailed);
        return false;
    }

    // Uses body bytes; false when it needs more.
    bool UseBody() {
        switch (mode) {
            case BodyMode::None: End(Ending::Complete); return false;
            case BodyMode::UntilClose:
                if (!in.empty() && !Take(in.data(), in.size())) return false;
                in.clear();
                // However much has come, only the closing of the connection can end this mode.
                return false;
            case BodyMode::Length: {
                // The smaller of the two is found in 64 bits and narrowed after that, so a large
                // `remaining` is not cut short on the way. With 10 left and 14 bytes in hand, 10
                // are used.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
                if (n > 0 && !Take(in.data(), n)) return false;
                in.erase(0, n);
                remaining -= n;
                if (remaining == 0) End(Ending::Complete);  // anything after it is no part of the reply
                return false;
            }
            case BodyMode::Chunked: return UseChunks();
        }
        return false;
    }

    // Goes round until the bytes run out or the reply ends. "5\\r\\nhello\\r\\n0\\r\\n\\r\\n"
    // passes through Size (5), Data, DataEnd, Size (0) and Trailer, whose blank line completes it.
    // `chunk` and `remaining` keep the place between reads, so the input may be split anywhere.
    bool UseChunks() {
        for (;;) {
            switch (chunk) {
                case Chunk::Size: {
                    const std::size_t end = LineEnd(0);
                    if (end == std::string::npos) {
                        if (in.size() > kMaxChunkLine) Fail("The reply from " + HostPort() + " has a malformed chunk");
                        return false;
                    }
                    std::string line = in.substr(0, end);
                    in.erase(0, end + 1);
                    // Extensions after ';' are dropped; without one, find gives npos and the whole
                    // line is kept.
                    line = Trim(line.substr(0, line.find(';')));
                    // Fifteen hex digits are 60 bits, so the conversion cannot overflow; an empty
                    // line or a sign is refused before it.
                    if (line.empty() || line.size() > 15 || !std::all_of(line.begin(), line.end(), [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c));
                        })) {
                        Fail("The reply from " + HostPort() + " has a malformed chunk");
                        return false;
                    }
                    remaining = std::stoull(line, nullptr, 16);
                    chunk = remaining == 0 ? Chunk::Trailer : Chunk::Data;
                    break;
                }
                case Chunk::Data: {
                    if (in.empty()) return false;
                    // A chunk is passed on as it arrives and need not fit in memory whole.
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
                    if (!Take(in.data(), n)) return false;
                    in.erase(0, n);
                    remaining -= n;
                    if (remaining == 0) chunk = Chunk::DataEnd;
                    break;
                }
                case Chunk::DataEnd: {
                    // A lone '\r' may have its '\n' still on the way, so one byte is not enough to
                    // judge unless it is the '\n' itself.
                    if (in.size() < 2 && !(in.size() == 1 && in[0] == '\n')) return false;
                    if (in[0] == '\n') in.erase(0, 1);
                    else if (in[0] == '\r' && in[1] == '\n') in.erase(0, 2);
                    else {
                        Fail("The reply from " + HostPort() + " has a malformed chunk");
                        return false;
                    }
                    chunk = Chunk::Size;
                    break;
                }
                case Chunk::Trailer: {
                    const std::size_t end = LineEnd(0);
                    if (end == std::string::npos) {
                        if (in.size() > kMaxHeaderBytes)
                            Fail("The reply's trailer is longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
                        return false;
                    }
                    // Trailer lines are thrown away one at a time; a blank one ends the reply.
                    const bool last = end == 0 || (end == 1 && in[0] == '\r');
                    in.erase(0, end + 1);
                    if (last) {
                        End(Ending::Complete);
                        return false;
                    }
                    break;
                }
            }
        }
    }

    void Redirect(int code, const std::string& location) {
        if (redirectsLeft <= 0) return Fail("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
        // A Location may be relative, so it is resolved against the address that sent it, not the
        // one the transfer began with.
        const std::string next = ResolveReference(url, location);
        const std::string scheme = SchemeOf(next);
        if (scheme != "http" && scheme != "https")
            return Fail("A redirect led to an address that is not http:// or https:// (" +
                        (scheme.empty() ? std::string("none") : scheme + "://") + ")");
        Address to;
        std::string error;
        if (!Address::Parse(next, to, error)) return Fail("A redirect led to a malformed address: " + error);
        // Compared before Begin overwrites `address`. The flag is only ever set here, so coming
        // back to the first server later does not clear it.
        if (to.scheme != address.scheme || Lower(to.host) != Lower(address.host) || to.port != address.port)
            t->crossedOrigin = true;
        // As browsers do: a POST answered with 301, 302 or 303 is followed by a GET.
        if ((code == 303 && t->method != "HEAD") || ((code == 301 || code == 302) && t->method == "POST")) {
            // A 303 does this to every method but HEAD, PUT included. After 307 and 308 the method
            // and body stay, as they do for a PUT answered with 301 or 302.
            t->method = "GET";
            t->sendBody = false;
        }
        --redirectsLeft;
        url = next;
        // Tested again for each redirect, as one may lead from plain http to an address this
        // client does not serve.
        if (scheme == "https" || NeedsLibcurl(next)) {
            Close();
            // Takes the count already lowered, so the redirects followed here count towards the
            // limit over there too.
            handoff = Handoff{std::move(t), next, redirectsLeft};
            return;
        }
        Begin(Clock::now());
    }

    short Events() const {
        switch (stage) {
            case Stage::Resolving: return 0;
            case Stage::Connecting:
            case Stage::Sending: return POLLOUT;
            default: return POLLIN;
        }
    }

    // One turn of the loop. `revents` matters only while connecting; sending and receiving are
    // simply tried, as a socket that is not ready answers EAGAIN. A request sent in full goes
    // straight on to reading.
    void Move(short revents) {
        if (!begun) return;
        if (stage == Stage::Resolving) return CheckLookup();
        if (fd < 0) return;
        if (stage == Stage::Connecting) {
            if (!revents) return;
            Connected();
            return;
        }
        if (stage == Stage::Sending) Send();
        if (!finished && !handoff && (stage == Stage::Head || stage == Stage::Body)) Receive();
    }

    void CheckTime(Clock::time_point now) {
        // `begun` has to be asked as well, because a transfer waiting for its turn already has the
        // stage Resolving. For such a one only the overall limit runs.
        if (begun && (stage == Stage::Resolving || stage == Stage::Connecting) && now >= connectDeadline) {
            return Fail((stage == Stage::Resolving ? "Resolving " + address.host : "Connecting to " + HostPort()) +
                        " timed out after " + std::to_string(SinceMs(connectStarted, now)) + " ms");
        }
        if (now >= t->Deadline())
            Fail("The request timed out after " + std::to_string(SinceMs(t->started, now)) + " ms with " +
                 std::to_string(t->received) + " bytes received");
    }

    // Has to name the same limits as CheckTime; one left out here would be noticed only when
    // something else ended the poll.
    Clock::time_point NextDeadline() const {
        Clock::time_point next = t->Deadline();
        if (begun && (stage == Stage::Resolving || stage == Stage::Connecting)) next = std::min(next, connectDeadline);
        return next;
    }
};

HttpTransport::HttpTransport(std::shared_ptr<const Waker> waker) : waker_(std::move(waker)) {}
// Defined here, where Connection is complete, since destroying the connections needs the whole
// type. Their sockets close with them, and no outcome is reported.
HttpTransport::~HttpTransport() = default;

void HttpTransport::Add(std::unique_ptr<Transfer> t, const std::string& url, int redirectsLeft, std::vector<Finished>& done) {
    auto c = std::make_unique<Connection>();
    c->t = std::move(t);
    c->waker = waker_;
    c->url = url;
    c->redirectsLeft = redirectsLeft;
    connections_.push_back(std::move(c));
    // The new one may begin and even fail at once, so its outcome can be in `done` before Add
    // returns.
    BeginWaiting(done);
}

// Starts waiting transfers in the order they came, as far as their servers have room. Of five to
// one server, four begin and the fifth waits until Process removes one; a later transfer to
// another server passes it by.
void HttpTransport::BeginWaiting(std::vector<Finished>& done) {
    std::map<std::string, std::size_t> open;  // by host and port
    for (const auto& c : connections_)
        if (c->begun) ++open[c->address.authority];
    for (std::size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        if (c.begun) {
            ++i;
            continue;
        }
        // Parsed separately because the connection's own `address` stays unset until Begin.
        Address to;
        std::string error;
        // An address that cannot be parsed begins at once, to fail.
        if (Address::Parse(c.url, to, error) && open[to.authority] >= kMaxConnectionsPerServer) {
            ++i;
            continue;
        }
        c.Begin(Clock::now());
        if (c.finished) {
            done.push_back(std::move(*c.finished));
            // The next entry moves to index i, so i stays as it is.
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Counted at once, so the rest of this pass sees the slot as taken.
        ++open[c.address.authority];
        ++i;
    }
}

void HttpTransport::Prepare(std::vector<pollfd>& fds) {
    // npos marks a connection with nothing to poll: waiting for its turn, or resolving.
    polled_.assign(connections_.size(), std::string::npos);
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        const Connection& c = *connections_[i];
        if (c.fd < 0 || !c.Events()) continue;
        // An index and not a pointer, since `fds` may move its storage as it grows. It need not
        // equal i, because the list may already hold other entries.
        polled_[i] = fds.size();
        fds.push_back({c.fd, c.Events(), 0});
    }
}

int HttpTransport::TimeoutMs(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& c : connections_) next = std::min(next, c->NextDeadline());
    // No transfer, no deadline: poll takes -1 as waiting without limit.
    if (next == Clock::time_point::max()) return -1;
    if (next <= now) return 0;
    // Rounded up: with 0.4 ms left the cast gives 0, and the loop would spin until the deadline.
    // One more makes it wake just after.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    // The cap also keeps the value within an int; waking early costs only one idle turn.
    return static_cast<int>(std::min<long long>(ms, 60 * 1000));
}

void HttpTransport::Process(const std::vector<pollfd>& fds, std::vector<Finished>& done, std::vector<Handoff>& handoffs) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        // Asked first and for waiting transfers too, so an abort takes effect on this turn
        // whatever the socket is doing.
        if (c.t->Aborting()) {
            c.End(Ending::Aborted);
        } else {
            // A connection added since Prepare has no entry in polled_, and one that was not
            // polled has npos; both get 0.
            const short revents = i < polled_.size() && polled_[i] < fds.size() ? fds[polled_[i]].revents : 0;
            c.Move(revents);
            // After Move, so a reply completed on this turn counts even if its deadline has just
            // passed. `t` is gone once either is set, hence the test.
            if (!c.finished && !c.handoff) c.CheckTime(now);
        }
    }
    polled_.clear();  // the next Prepare numbers them afresh
    // Moves the outcome out as it answers, which works because remove_if asks exactly once for
    // each connection.
    auto over = [&](std::unique_ptr<Connection>& c) {
        if (c->finished) done.push_back(std::move(*c->finished));
        else if (c->handoff) handoffs.push_back(std::move(*c->handoff));
        else return false;
        return true;
    };
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(), over), connections_.end());
    // After the removal, so the places just freed are no longer counted and waiting transfers can
    // take them on this same turn.
    BeginWaiting(done);
}

}  // namespace engine::web
