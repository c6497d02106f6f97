// What a request comes to when the server misbehaves, against libcurl: replies exactly as a raw
// server sends them (cut short, compressed, with an impossible status), what a request puts on
// the wire, redirects, time limits, size caps, aborts at each stage, and file:// addresses.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "test_support.h"
#include "web_test_support.h"

using namespace engine;
using web_test::StepUntil;

namespace {

// A server on a free loopback port that reads each request and then does exactly what the
// test's handler says with the raw connection: send these bytes, wait, close or stay silent.
class RawServer {
public:
    // `request` is the whole request as received (head and any body).
    using Handler = std::function<void(RawServer&, int fd, const std::string& request)>;

    // Binds, listens and starts the accepting thread before it returns, so a client may connect at
    // once: the kernel queues connections until Serve takes them. On a failed system call the
    // object still exists but has no thread, and ok() is false. That also happens for AF_INET6 on
    // a machine without an IPv6 loopback.
    explicit RawServer(Handler handler, int family = AF_INET) : handler_(std::move(handler)) {
        listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) return;
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zeroed, so the port stays 0 and the kernel picks a free one. getsockname below reads
        // back which one it was.
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (family == AF_INET6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&addr);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener_);
            // -1 makes ok() false and keeps the destructor from closing the same descriptor again.
            listener_ = -1;
            return;
        }
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        // Started last, when listener_ and port_ have their final values, because the new thread
        // reads listener_ without a lock.
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters. The flag ends the loops, then the accepting thread is joined, as it alone
    // adds to connections_; only then is that list complete and fit to walk. The listener is
    // closed last, when no thread polls it any more. A handler that waits for long has to watch
    // the flag, as Hold does, or the join here would wait for it.
    ~RawServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : connections_) t.join();
        if (listener_ >= 0) ::close(listener_);
    }
    [[nodiscard]] bool ok() const { return listener_ >= 0; }
    [[nodiscard]] int port() const { return port_; }
    // Fixed to the IPv4 loopback address, so a test of an AF_INET6 server writes its own address
    // with port().
    [[nodiscard]] std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy made under the lock, because connection threads may be adding to the list
    // meanwhile. A request is recorded before its handler runs, so once a client has its reply,
    // its request is in here.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    [[nodiscard]] bool stopping() const { return stopping_; }

    // Handler helpers.
    static void Send(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
            // to a client that has gone into an error return, where SIGPIPE would otherwise end
            // the whole test program.
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Keeps the connection open and silent until the client closes it or the server stops.
    void Hold(int fd) const {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            // Waits at most 10 ms at a time, so that a stopping server is noticed soon after the
            // flag is set.
            if (::poll(&p, 1, 10) > 0) {
                char c;
                // Bytes from the client are read and dropped. 0 means the client closed the
                // connection, and a negative result that it broke; both end the wait.
                if (::recv(fd, &c, 1, 0) <= 0) return;
            }
        }
    }

private:
    // Gives each connection a thread of its own, so a handler that holds one client silent does
    // not keep the next from being accepted. The 10 ms poll lets the loop see stopping_ even when
    // nobody connects.
    void Serve() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            connections_.emplace_back([this, fd] {
                const std::string request = ReadRequest(fd);
                {
                    std::lock_guard lock(mutex_);
                    // The lock is held just for this line and released before the handler runs; a
                    // handler may hold its connection for seconds, and Requests() must not wait
                    // for that.
                    requests_.push_back(request);
                }
                // The connection is closed as soon as the handler returns, so each one serves a
                // single request. That close is also what ends a reply without a length, or cuts
                // short one that promised more.
                handler_(*this, fd, request);
                ::close(fd);
            });
        }
    }
    // The head, and as many body bytes as its Content-Length says.
    std::string ReadRequest(int fd) const {
        // Reads until the head is complete, works out the total size from it, then reads up to
        // that size. If the client closes or the server stops first, it returns what has arrived
        // so far, possibly nothing.
        std::string in;
        char buffer[4096];
        // npos stands for a total not yet known, which is the case until the blank line after the
        // head has been seen.
        std::size_t want = std::string::npos;
        while (!stopping_ && (want == std::string::npos || in.size() < want)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<std::size_t>(n));
            // Searches everything received so far, not just the new bytes, so a blank line split
            // between two reads is still found.
            const std::size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = in.find("Content-Length: ");
                // Accepted only inside the head, so the same words in a body are not taken for a
                // header. 16 is the length of "Content-Length: ", and stoul stops at the line end
                // after the digits.
                if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
                // Counted from the start of the request: the head, the 4 bytes of its blank line,
                // then the body. For a head of 150 bytes and a body of 17 that is 171.
                want = end + 4 + length;
            }
        }
        return in;
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the accepting and connection threads read it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;  // the accepting thread's only, joined at the end
    // Guards requests_, which connection threads append to and the test's thread reads.
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// The handler of a server that answers every request with the same bytes, sent in pieces with a
// pause between them (so the client reads them apart), then closes.
RawServer::Handler Reply(std::vector<std::string> pieces) {
    // The pieces are captured by value, so the handler stays valid after the caller's list is
    // gone. With an empty list it sends nothing, and the client sees the connection close without
    // a reply.
    return [pieces](RawServer&, int fd, const std::string&) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) RawServer::Pause(30);
            RawServer::Send(fd, pieces[i]);
        }
    };
}

class WebHttpTest : public testing_support::RunTest {
protected:
    void TearDown() override {
        // Comes before the base class ends the run, since a test may finish with requests still in
        // flight, as the one with stalled transfers does.
        WebClient::CancelAll();
        RunTest::TearDown();
    }
    // Sends the request and steps the world until it is done or the limit is reached. A failed
    // ASSERT in here leaves only this helper: the test is marked as failed but carries on with its
    // next line.
    void Complete(const std::shared_ptr<WebRequest>& req, double seconds = 5) {
        req->Send();
        ASSERT_TRUE(StepUntil(
            world(), [&] { return req->isDone(); }, seconds))
            << req->url();
    }
};

// "hello stunts", gzip-compressed once with a standard compressor.
std::string HelloStuntsGzipped() {
    static const unsigned char bytes[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb,
                                          0x48, 0xcd, 0xc9, 0xc9, 0x57, 0x28, 0x2e, 0x29, 0xcd, 0x2b, 0x29,
                                          0x06, 0x00, 0xb6, 0xe8, 0xe1, 0xde, 0x0c, 0x00, 0x00, 0x00};
    // The length is given explicitly because the data contains zero bytes; a string built from the
    // pointer alone would end at the first one.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(WebHttpTest, RepliesComeToTheirResult) {
    using R = WebRequest::Result;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        R result;
        // The expected status: 0 when no reply came at all, and -1 when the case makes no claim
        // about it.
        long code;
        std::string text;  // for a reply that succeeds or carries an error status
    };
    const std::string gzip = HelloStuntsGzipped();
    // Counts the compressed bytes on the wire, not the 12 characters of the document they unpack
    // to.
    const std::string length = "Content-Length: " + std::to_string(gzip.size()) + "\r\n";
    // The breaks between pieces fall in awkward places: inside a header's name, inside a chunk,
    // before the last chunk. Chunk sizes are hexadecimal, so the "10" in the cut-short case
    // promises 16 bytes, of which 5 arrive.
    const std::vector<Case> cases = {
        {"by Content-Length, in pieces",
         {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 12\r\n\r\nhello", " stunts"},
         R::Success,
         200,
         "hello stunts"},
        {"chunked, a chunk split across reads",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n7\r\n stunts\r\n", "0\r\n\r\n"},
         R::Success,
         200,
         "hello stunts"},
        {"until the server closes", {"HTTP/1.0 200 OK\r\n\r\nhello", " stunts"}, R::Success, 200, "hello stunts"},
        {"compressed, as the document",
         {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + length + "\r\n" + gzip},
         R::Success,
         200,
         "hello stunts"},
        {"compressed in transfer, as the document",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n" + gzip},
         R::Success,
         200,
         "hello stunts"},
        {"an interim 100 before the reply",
         {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         R::Success,
         200,
         "ok"},
        {"an error status keeps its body",
         {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"},
         R::ProtocolError,
         503,
         "busy"},
        {"cut short before its Content-Length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"},
         R::ConnectionError,
         200,
         ""},
        {"cut short inside a chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nhello"},
         R::ConnectionError,
         200,
         ""},
        {"a malformed chunk size",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"},
         R::ConnectionError,
         200,
         ""},
        {"closed without a reply", {}, R::ConnectionError, 0, ""},
        {"not HTTP at all", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}, R::ConnectionError, -1, ""},
        {"status 000", {"HTTP/1.1 000 Nothing\r\nContent-Length: 2\r\n\r\nok"}, R::ConnectionError, -1, ""},
        {"status 099", {"HTTP/1.1 099 Nearly\r\nContent-Length: 2\r\n\r\nok"}, R::ConnectionError, -1, ""},
    };
    StartRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(Reply(c.pieces));
        ASSERT_TRUE(server.ok());
        auto req = WebRequest::Get(server.Url("/x"), 5);
        Complete(req);
        EXPECT_EQ(req->result(), c.result) << req->error();
        if (c.code >= 0) {
            EXPECT_EQ(req->responseCode(), c.code);
        }
        if (c.result == R::Success || c.result == R::ProtocolError) {
            EXPECT_EQ(req->text(), c.text);
        }
        if (c.result == R::ProtocolError) {
            // For an error status the message is the reply's status line without its line end,
            // here "HTTP/1.1 503 Service Unavailable".
            EXPECT_EQ(req->error(), c.pieces[0].substr(0, c.pieces[0].find('\r')));
        }
        if (c.result == R::ConnectionError) {
            // Holds even where part of a body had arrived: the "hello" of a reply that was cut
            // short must not be handed out as if it were the document.
            EXPECT_EQ(req->text(), "");
            EXPECT_FALSE(req->error().empty());
        }
    }
}

TEST_F(WebHttpTest, AFileDownloadCutShortLeavesNothing) {
    RawServer server(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello"}));
    StartRun();
    const std::string dir = dataDir() + "/downloads";
    std::filesystem::create_directories(dir);
    auto req = WebRequest::GetFile(server.Url("/x"), dir + "/AD0.jpg", 5);
    Complete(req);
    EXPECT_EQ(req->result(), WebRequest::Result::ConnectionError);
    // Lists the whole folder instead of looking for AD0.jpg, so a partial file left under some
    // temporary name fails the test too.
    EXPECT_EQ(web_test::FilesIn(dir), std::vector<std::string>{});
}

TEST_F(WebHttpTest, AnAnnouncedSizeOverTheCapIsRefusedBeforeTheBodyComes) {
    // The body never comes: only refusing on the announcement ends the transfer.
    RawServer server([](RawServer& s, int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
        s.Hold(fd);
    });
    StartRun();
    auto req = WebRequest::Get(server.Url("/x"));
    // One byte less than the server announces, so this also pins down the edge of the limit.
    req->maxBytes = 999999;
    // The request has no time limit of its own here, so this 2 s wait is what fails the test if
    // the announcement alone does not end the transfer.
    Complete(req, 2);
    EXPECT_EQ(req->result(), WebRequest::Result::DataProcessingError);
    EXPECT_EQ(req->error(), "The reply is larger than 999999 bytes");
}

TEST_F(WebHttpTest, TheRequestSaysWhatItIsAndNothingElse) {
    RawServer server(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}));
    StartRun();
    auto get = WebRequest::Get(server.Url("/path/file?q=1&r=2#fragment"), 5);
    // A plain header that must go out, one with a line break that would add a second header and so
    // must be dropped whole, and a replacement for the default User-Agent.
    get->headers = {"X-Token: secret", "X-Bad: one\r\nX-Injected: two", "User-Agent: other", "Accept:"};
    Complete(get);
    auto post = WebRequest::Get(server.Url("/form"), 5);
    post->method = "POST";
    post->body = "name=Ann&score=12";
    Complete(post);
    auto typed = WebRequest::Get(server.Url("/json"), 5);
    typed->method = "POST";
    typed->body = "{}";
    // The false length must give way to the real one, 2. If 99 went out in its place, ReadRequest
    // would wait for 97 bytes that are not coming.
    typed->headers = {"Content-Type: application/json", "Content-Length: 99"};
    Complete(typed);
    auto custom = WebRequest::Get(server.Url("/thing"), 5);
    custom->method = "DELETE";
    Complete(custom);
    auto badVerb = WebRequest::Get(server.Url("/thing"), 5);
    // A method holding a line break would put a request line of its own choosing on the wire, so
    // the request has to fail before anything is sent.
    badVerb->method = "GET /other HTTP/1.1\r\nX:";
    Complete(badVerb);
    EXPECT_EQ(badVerb->result(), WebRequest::Result::ConnectionError);

    const std::vector<std::string> seen = server.Requests();
    // Five requests were made but four arrive, as the one with the bad method stays at home. Each
    // was completed before the next was sent, so they are listed in the order of the code above.
    ASSERT_EQ(seen.size(), 4u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    auto has = [](const std::string& request, const std::string& part) { return request.find(part) != std::string::npos; };
    // rfind with position 0 can match only at the very start, so this checks how the request
    // begins. Host has to follow directly after the request line, which carries the query but not
    // the fragment.
    EXPECT_EQ(seen[0].rfind("GET /path/file?q=1&r=2 HTTP/1.1\r\n" + host, 0), 0u) << seen[0];
    EXPECT_TRUE(has(seen[0], "\r\nX-Token: secret\r\n")) << seen[0];
    EXPECT_TRUE(has(seen[0], "\r\nUser-Agent: other\r\n")) << seen[0];
    EXPECT_FALSE(has(seen[0], "X-Bad") || has(seen[0], "X-Injected") || has(seen[0], "fragment") || has(seen[0], "stuntline"))
        << seen[0];
    EXPECT_EQ(seen[1].rfind("POST /form HTTP/1.1\r\n" + host, 0), 0u) << seen[1];
    // Neither this header nor the content type below was set on the request, so both are defaults.
    // The first request shows the User-Agent replaced, the third the content type.
    EXPECT_TRUE(has(seen[1], "\r\nUser-Agent: stuntline\r\n")) << seen[1];
    EXPECT_TRUE(has(seen[1], "\r\nContent-Type: application/x-www-form-urlencoded\r\n")) << seen[1];
    EXPECT_TRUE(has(seen[1], "\r\nContent-Length: 17\r\n")) << seen[1];
    // 21 is the 4 bytes of the blank line plus the 17 of the body, so the request ends exactly
    // with the body.
    EXPECT_EQ(seen[1].substr(seen[1].size() - 21), "\r\n\r\nname=Ann&score=12");
    EXPECT_TRUE(has(seen[2], "\r\nContent-Type: application/json\r\n")) << seen[2];
    EXPECT_TRUE(has(seen[2], "\r\nContent-Length: 2\r\n") && !has(seen[2], "Content-Length: 99")) << seen[2];
    EXPECT_EQ(seen[2].substr(seen[2].size() - 6), "\r\n\r\n{}");
    EXPECT_EQ(seen[3].rfind("DELETE /thing HTTP/1.1\r\n" + host, 0), 0u) << seen[3];
}

// Transfers to a server that holds them do not hold anyone else's.
TEST_F(WebHttpTest, StalledTransfersHoldUpNoOtherRequest) {
    RawServer silent([](RawServer& s, int fd, const std::string&) { s.Hold(fd); });
    RawServer good(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
    StartRun();
    std::vector<std::shared_ptr<WebRequest>> stalled;
    // Eight transfers that get no answer, with a limit of 30 s, are all under way before the first
    // of the others is sent.
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(WebRequest::Get(silent.Url("/" + std::to_string(i)), 30));
        stalled.back()->Send();
    }
    std::vector<std::shared_ptr<WebRequest>> burst;
    for (int i = 0; i < 12; ++i) {
        burst.push_back(WebRequest::Get(good.Url("/" + std::to_string(i)), 30));
        burst.back()->Send();
    }
    // 10 s is well below the 30 s limit of the stalled requests, so they cannot have made room for
    // the others by timing out. The last check confirms that they are still open.
    ASSERT_TRUE(StepUntil(
        world(), [&] { return std::all_of(burst.begin(), burst.end(), [](const auto& r) { return r->isDone(); }); }, 10));
    for (const auto& r : burst) EXPECT_EQ(r->text(), "ok") << r->error();
    for (const auto& r : stalled) EXPECT_FALSE(r->isDone());
}

// Redirects as a server sends them: /hop/N leads to /hop/N-1, /hop/0 answers; /loop leads to itself.
RawServer::Handler Redirector() {
    // Reads the path from the request line and answers from a fixed set of paths; others get a
    // 404. The final page sends the request line back as its body, so a test can tell from the
    // text which method and path arrived in the end.
    return [](RawServer& s, int fd, const std::string& request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        // The part between the first and the last space: in "GET /hop/2 HTTP/1.1" these are at 3
        // and 10, which leaves the 6 characters "/hop/2".
        const std::string target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        auto send = [fd](const std::string& status, const std::string& extra, const std::string& body) {
            // Connection: close tells the client not to reuse the connection, which this server
            // closes after each reply, so every hop comes in as a new one.
            RawServer::Send(fd, "HTTP/1.1 " + status + "\r\n" + extra +
                                    "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        if (target.rfind("/hop/", 0) == 0) {
            const int n = std::stoi(target.substr(5));
            if (n == 0) return send("200 OK", "", line);
            // The Location is just a number, which the client has to resolve against the current
            // folder: "9" sent from /hop/10 leads to /hop/9.
            return send("302 Found", "Location: " + std::to_string(n - 1) + "\r\n", "moved");  // relative
        }
        if (target == "/loop") return send("302 Found", "Location: /loop\r\n", "");
        if (target == "/see-other") return send("303 See Other", "Location: /hop/0\r\n", "");
        if (target == "/temporary") return send("307 Temporary Redirect", "Location: /hop/0\r\n", "");
        // The same server under another host name. To the client that is a different origin, yet
        // the request still ends up in this server's list, where the test can inspect it.
        if (target == "/elsewhere")
            return send("302 Found", "Location: http://localhost:" + std::to_string(s.port()) + "/hop/0\r\n", "");
        if (target == "/to-ftp") return send("302 Found", "Location: ftp://127.0.0.1/x\r\n", "");
        if (target == "/to-https")  // libcurl carries it on, and finds nobody there
            return send("302 Found", "Location: https://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/x\r\n",
                        "");
        send("404 Not Found", "", "");
    };
}

TEST_F(WebHttpTest, RedirectsAreFollowedUpToTenTimes) {
    RawServer server(Redirector());
    using R = WebRequest::Result;
    struct Case {
        const char* name;
        std::string path;
        std::string method;
        R result;
        long code;
        std::string textOrError;  // the final request line, or part of the error
    };
    // /hop/10 needs exactly ten redirects and succeeds; /hop/11 needs one more and fails, keeping
    // the 302 of the last reply. 303 turns a POST into a GET, while 307 keeps the method.
    const std::vector<Case> cases = {
        {"ten hops", "/hop/10", "GET", R::Success, 200, "GET /hop/0 HTTP/1.1"},
        {"eleven hops", "/hop/11", "GET", R::ConnectionError, 302, "Maximum (10) redirects followed"},
        {"a loop", "/loop", "GET", R::ConnectionError, 302, "Maximum (10) redirects followed"},
        {"a POST seeing another page is a GET", "/see-other", "POST", R::Success, 200, "GET /hop/0 HTTP/1.1"},
        {"a POST redirected for a while stays a POST", "/temporary", "POST", R::Success, 200, "POST /hop/0 HTTP/1.1"},
        {"to another scheme", "/to-ftp", "GET", R::ConnectionError, 302, "ftp"},
        {"to https://", "/to-https", "GET", R::ConnectionError, -1, "127.0.0.1"},
    };
    StartRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = WebRequest::Get(server.Url(c.path), 5);
        req->method = c.method;
        if (c.method == "POST") req->body = "a=1";
        Complete(req);
        EXPECT_EQ(req->result(), c.result) << req->error();
        if (c.code >= 0) {
            EXPECT_EQ(req->responseCode(), c.code);
        }
        // Looks in the body of a success and in the error text of a failure, since textOrError has
        // a different meaning for each.
        EXPECT_NE((c.result == R::Success ? req->text() : req->error()).find(c.textOrError), std::string::npos)
            << req->text() << req->error();
    }
    // The body of a POST goes again only when the method stays.
    for (const std::string& r : server.Requests())
        if (r.rfind("POST /hop/0", 0) == 0) {
            // 3 is the length of "a=1", the body given to each POST above.
            EXPECT_EQ(r.substr(r.size() - 3), "a=1");
        }

    // Credentials stay with the origin they were given for.
    auto away = WebRequest::Get(server.Url("/elsewhere"), 5);
    // One header that must not reach another host and one that may, so the test can tell dropping
    // the credentials from dropping all custom headers.
    away->headers = {"Authorization: Bearer secret", "X-Other: kept"};
    Complete(away);
    EXPECT_TRUE(away->succeeded()) << away->error();
    // The last request recorded is the redirected one, as Complete has waited for its reply. Its
    // Host line proves that the redirect was followed before the missing secret counts for
    // anything.
    const std::string last = server.Requests().back();
    EXPECT_NE(last.find("Host: localhost:"), std::string::npos) << last;
    EXPECT_EQ(last.find("secret"), std::string::npos) << last;
    EXPECT_NE(last.find("X-Other: kept"), std::string::npos) << last;
}

TEST_F(WebHttpTest, ASilentServerTimesOutAndAnAbortEndsATransferAtAnyStage) {
    // Accepts, reads the request, then says nothing (or half a reply) until the client goes.
    RawServer silent([](RawServer& s, int fd, const std::string& request) {
        // Promises 10 bytes and sends 3, so the client is left in the middle of the body.
        if (request.find("/half") != std::string::npos) RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel");
        s.Hold(fd);
    });
    StartRun();
    auto timed = WebRequest::Get(silent.Url("/x"), 0.2f);
    const auto before = std::chrono::steady_clock::now();
    Complete(timed);
    EXPECT_EQ(timed->result(), WebRequest::Result::ConnectionError);
    EXPECT_NE(timed->error().find("timed out"), std::string::npos) << timed->error();
    // A generous bound for a limit of 0.2 s: it allows for a slow machine but still shows that the
    // request's own limit ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

    // A listener whose queue is full answers no further handshake: the client stays connecting.
    const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // The smallest backlog possible. Nothing accepts from this socket, so the connections made
    // below stay in its queue.
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the handshake gets no answer. The
        // sockets stay open until the end of the test, as closing them earlier could free places
        // in the queue.
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(f, reinterpret_cast<sockaddr*>(&addr), len);
        fillers.push_back(f);
    }
    const std::string stalled = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    auto connecting = WebRequest::Get(stalled, 0);
    // A probe for whether this machine really leaves the handshake unanswered. A time-out here
    // lets the case of aborting while connecting run below; otherwise that case is skipped.
    connecting->connectTimeout = 0.3f;
    Complete(connecting);
    const bool handshakesStall = connecting->error().find("timed out") != std::string::npos;

    struct Case {
        const char* name;
        std::string url;
        bool wanted;
    };
    const std::vector<Case> cases = {
        {"while connecting", stalled, handshakesStall},
        {"while waiting for the reply", silent.Url("/x"), true},
        {"while reading the body", silent.Url("/half"), true},
    };
    for (const Case& c : cases) {
        if (!c.wanted) continue;  // this kernel answers handshakes past a full queue
        SCOPED_TRACE(c.name);
        auto req = WebRequest::Get(c.url);  // no time limit: only the abort can end it
        req->Send();
        Frames(10);
        // The sockets need real time to reach the stage under test. The check after it makes sure
        // that the request is still open, so that the abort, and nothing before it, is what ends
        // the transfer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Frames(2);
        ASSERT_FALSE(req->isDone()) << req->error();
        req->Abort();
        // The world is stepped after Abort until the request reports that it is done, with 2 s
        // allowed for it.
        ASSERT_TRUE(StepUntil(
            world(), [&] { return req->isDone(); }, 2));
        EXPECT_EQ(req->error(), "Request aborted");
    }
    for (int f : fillers) ::close(f);
    ::close(full);
}

TEST_F(WebHttpTest, HostsByNameAndIpv6Literals) {
    RawServer v4(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv4"}));
    RawServer v6(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6"}), AF_INET6);
    StartRun();
    std::vector<std::pair<std::string, std::string>> cases = {{"http://localhost:" + std::to_string(v4.port()) + "/", "v4"}};
    // A machine without an IPv6 loopback leaves this server not ok, and the case is left out
    // instead of failing.
    if (v6.ok()) cases.push_back({"http://[::1]:" + std::to_string(v6.port()) + "/", "v6"});
    // A name the resolver knows for this machine (its /etc/hosts).
    char name[256] = {};
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    if (::gethostname(name, sizeof name - 1) == 0 && ::getaddrinfo(name, nullptr, &hints, &res) == 0) {
        if (reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK))
            cases.push_back({"http://" + std::string(name) + ":" + std::to_string(v4.port()) + "/", "v4"});
        ::freeaddrinfo(res);
    }
    // The .invalid domain is reserved and does not resolve. An empty text marks the case that must
    // fail, with an error naming the host.
    cases.push_back({"http://no-such-host.invalid:1/", ""});
    for (const auto& [url, text] : cases) {
        SCOPED_TRACE(url);
        auto req = WebRequest::Get(url, 10);
        // Waits 2 s longer than the request's own limit, so a slow lookup ends in the request's
        // error and not in a failed wait.
        Complete(req, 12);
        if (text.empty()) {
            EXPECT_EQ(req->result(), WebRequest::Result::ConnectionError);
            EXPECT_NE(req->error().find("no-such-host.invalid"), std::string::npos) << req->error();
        } else {
            EXPECT_TRUE(req->succeeded()) << req->error();
            EXPECT_EQ(req->text(), text);
        }
    }
    if (v6.ok()) {
        ASSERT_FALSE(v6.Requests().empty());
        // An IPv6 address keeps its brackets in the Host header, otherwise its colons could not be
        // told from the one before the port.
        EXPECT_NE(v6.Requests()[0].find("Host: [::1]:" + std::to_string(v6.port()) + "\r\n"), std::string::npos);
    }
}

TEST_F(WebHttpTest, LocalFilesAreReadOnlyFromThisDevice) {
    StartRun();
    const std::string& png = web_test::PngBytes();
    // The space in the name makes the percent-encoding in the addresses below matter: %20 has to
    // be decoded before the file is opened.
    const std::string dir = dataDir() + "/pictures dir";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(File::WriteAllBytes(dir + "/AD0_I.png", Bytes(png.begin(), png.end())));
    using R = WebRequest::Result;
    struct Case {
        const char* name;
        std::string url;
        // 0 sets no limit, as the successful cases show; the last case uses 10 to be refused.
        std::uint64_t maxBytes;
        R result;
        const char* errorContains;
    };
    // A query is ignored when the file is looked up, and localhost means this device. Any other
    // host is an error, not a path to try locally.
    const std::vector<Case> cases = {
        {"an absolute path, percent-encoded", "file://" + dataDir() + "/pictures%20dir/AD0_I.png", 0, R::Success, ""},
        {"on localhost, with a query", "file://localhost" + dataDir() + "/pictures%20dir/AD0_I.png?v=2", 0, R::Success, ""},
        {"missing", "file://" + dataDir() + "/pictures%20dir/AD1_I.png", 0, R::ConnectionError, "AD1_I.png"},
        {"a folder", "file://" + dataDir() + "/pictures%20dir", 0, R::ConnectionError, "pictures dir: Is a directory"},
        {"another host", "file://server.example/share/AD0_I.png", 0, R::ConnectionError, "URL"},
        {"over the cap", "file://" + dataDir() + "/pictures%20dir/AD0_I.png", 10, R::DataProcessingError,
         "The reply is larger than 10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = WebRequest::Get(c.url);
        req->maxBytes = c.maxBytes;
        Complete(req);
        EXPECT_EQ(req->result(), c.result) << req->error();
        // There is no HTTP exchange for a local file, so the status stays 0 for successes and
        // failures alike.
        EXPECT_EQ(req->responseCode(), 0);
        if (c.result == R::Success) {
            EXPECT_EQ(req->text(), png);
        } else {
            EXPECT_NE(req->error().find(c.errorContains), std::string::npos) << req->error();
        }
    }
    // A download from a local file is a file like any other.
    auto copy = WebRequest::GetFile("file://" + dataDir() + "/pictures%20dir/AD0_I.png", dataDir() + "/copy.png");
    Complete(copy);
    ASSERT_TRUE(copy->succeeded()) << copy->error();
    // value_or turns a file that cannot be read into an empty string, which then fails the
    // comparison.
    EXPECT_EQ(File::ReadAllText(dataDir() + "/copy.png").value_or(""), png);
}

// libcurl's own proxy handling: the environment's proxy carries a request, unless no_proxy names
// the host.
TEST_F(WebHttpTest, TheEnvironmentsProxyCarriesRequestsUnlessNoProxyNamesTheHost) {
    // The two servers answer with different words, so the text of a reply tells which of them the
    // request reached.
    RawServer proxy(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nproxy"}));
    RawServer direct(Reply({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndirect"}));
    // Cleared in both spellings before the test sets its own, so that settings of the machine
    // running it cannot change the outcome.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        // The value is copied before unsetenv, after which the pointer from getenv may no longer
        // be valid. An empty optional records that a variable was not set, which differs from one
        // set to an empty string.
        saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(n);
    }
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    StartRun();
    // A host under the reserved .example domain, which no direct connection would reach. An answer
    // can come only through the proxy.
    auto via = WebRequest::Get("http://stunts.example:8080/x?y=1", 5);
    Complete(via);
    EXPECT_EQ(via->text(), "proxy") << via->error();
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);
    // http_proxy is still set here, so reaching the direct server shows that no_proxy overrides it
    // for 127.0.0.1.
    auto around = WebRequest::Get(direct.Url("/y"), 5);
    Complete(around);
    EXPECT_EQ(around->text(), "direct") << around->error();
    // Restores the environment before the ASSERT below, which would leave the test at once on
    // failure and skip this. Variables that were not set before are removed again.
    for (const auto& [n, v] : saved) {
        if (v) ::setenv(n.c_str(), v->c_str(), 1);
        else ::unsetenv(n.c_str());
    }
    const auto asked = proxy.Requests();
    // Exactly one, so the second request did not pass through the proxy on its way.
    ASSERT_EQ(asked.size(), 1u);
    // A proxy is sent the full address in the request line, not just the path, since it has to
    // know which host to contact.
    EXPECT_EQ(asked[0].rfind("GET http://stunts.example:8080/x?y=1 HTTP/1.1\r\n", 0), 0u) << asked[0];
}

}  // namespace
