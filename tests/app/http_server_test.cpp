// The program's HTTP server on Beast: the refusals that are ours (and that Beast's do reach the
// client), what a handler is given, and that slow, silent or greedy clients hold up no one else.
// Requests are written byte for byte on raw sockets, so that nothing tidies them on the way.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/http_server.h"
#include "platform/log.h"

namespace {

using app::http::Request;
using app::http::Response;
using app::http::Server;
using Clock = std::chrono::steady_clock;

// Opens a blocking TCP socket to the server on the loopback address. The caller owns the
// descriptor and must close it. A failure throws, which fails the running test, so callers use the
// result unchecked.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("cannot connect");
    return fd;
}

// Whether `out` holds one whole reply (by its Content-Length; a HEAD's reply has no body).
bool WholeReply(const std::string& out, bool head) {
    // The blank line ends the head, and `end` is where its four bytes start, so the body begins at
    // `end + 4`.
    const std::size_t end = out.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    // An interim 100 reply is never the whole answer. It must be taken off the socket before
    // ReadToEnd is used, as the Expect case does, since this test looks at the front of `out`.
    if (out.rfind("HTTP/1.1 100 ", 0) == 0) return false;
    if (head) return true;
    // The searched text is 18 characters long, so `at + 18` is the first digit. A match beyond
    // `end` lies in the body and does not count. For "item 7" the stated length is 6, and the
    // reply is whole at `end + 10` bytes.
    const std::size_t at = out.find("\r\nContent-Length: ");
    if (at == std::string::npos || at > end) return false;
    return out.size() >= end + 4 + std::stoul(out.substr(at + 18));
}

// What the server sends until it closes, `seconds` pass or (with `oneReply`) a reply is whole.
std::string ReadToEnd(int fd, double seconds = 10, bool oneReply = false, bool head = false) {
    std::string out;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    char buffer[64 * 1024];
    // Wholeness is tested before each wait, so with `oneReply` a kept-alive connection returns as
    // soon as its reply is in, not when the time runs out.
    while (Clock::now() < until && !(oneReply && WholeReply(out, head))) {
        pollfd p{fd, POLLIN, 0};
        // The wait is cut into steps of 100 ms so that the deadline is looked at even when the
        // server sends nothing.
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed, a negative value an error such as a reset. Either way,
        // what arrived before is still returned.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The bytes sent as they are, and the reply whole.
std::string Exchange(int port, const std::string& bytes) {
    const int fd = Connect(port);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole test
        // program.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may refuse before it has read everything
        sent += static_cast<std::size_t>(n);
    }
    // A HEAD reply states a Content-Length but carries no body. Without the flag this would wait
    // for bytes that never come, until the server closes or ten seconds pass.
    std::string reply = ReadToEnd(fd, 10, true, bytes.rfind("HEAD ", 0) == 0);
    close(fd);
    return reply;
}

int StatusOf(const std::string& reply) {
    // "HTTP/1.1 " is 9 characters and the code the next 3, hence the minimum of 12. An empty or
    // foreign reply gives 0, which matches no expected status.
    return reply.rfind("HTTP/1.1 ", 0) == 0 && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

std::string BodyOf(const std::string& reply) {
    const auto at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// A field of the reply's head, "" when absent.
std::string HeaderOf(const std::string& reply, const std::string& name) {
    // The added 2 keeps the line end of the last field, so that field is found and cut like the
    // others. With no blank line, npos + 2 wraps round to 1, the head is one character, and the
    // answer is "". Names are compared with their case.
    const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 covers the line end before the name and the colon and space after it.
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

// A server with a route of each kind; /echo tells what the handler was given.
class HttpServerTest : public ::testing::Test {
protected:
    // The hook writes to `mutex_` and `answered_`, which are declared after `server_` and so
    // destroyed before it. Dropping the server here ends it while both still exist.
    void TearDown() override { server_.reset(); }

    // Registers the routes and the hook, then starts the server. A failed start throws because
    // gtest's ASSERT macros cannot be used in a function that returns a value. Each test calls
    // this itself before it connects.
    Server& Serve() {
        server_ = std::make_unique<Server>(app::http::ServerOptions{.name = "Test server"});
        auto echo = [](const Request& req, Response& res) {
            std::string text = req.method + " " + req.path + "\n";
            // The expected texts in the handler test rely on this order: by key, and for equal
            // keys as sent. "b=x+y&a=%21" therefore lists a before b.
            for (const auto& [key, value] : req.params) text += "param " + key + "=" + value + "\n";
            text += "custom " + req.Header("x-custom") + "\n";
            // Either end of a range may be absent: "bytes=5-" prints "5-" and "bytes=-4" prints
            // "-4". A request without a usable range gets no range line at all.
            if (req.range)
                text += "range " + (req.range->first ? std::to_string(*req.range->first) : "") + "-" +
                        (req.range->last ? std::to_string(*req.range->last) : "") + "\n";
            text += "body " + req.body;
            res.SetContent(text, "text/plain");
        };
        server_->Get("/echo", echo);
        server_->Post("/form", echo);
        // `matches.at(1)` is the text of the bracketed group, so "/items/42" answers "item 42".
        server_->RouteMatching("GET", "/items/([0-9]{1,9})", [](const Request& req, Response& res) {
            res.SetContent("item " + req.matches.at(1), "text/plain");
        });
        server_->Get("/throw", [](const Request&, Response&) { throw std::runtime_error("broken handler"); });
        // 64 MiB, 67,108,864 bytes, is meant to exceed what the socket buffers take in, so that a
        // client that stops reading leaves the server with unsent data.
        server_->Get("/big", [](const Request&, Response& res) { res.body.assign(std::size_t{64} << 20, 'x'); });
        server_->RoutePrefix("GET", "/files/", [](const Request& req, Response& res) { res.SetContent(req.path, "text/plain"); });
        // Records `target`, the address as it was sent, not the decoded `path`; so a refused
        // escape such as "/ec%00ho" can still be found in the list.
        server_->OnAnswered([this](const Request& req, const Response& res) {
            std::lock_guard lock(mutex_);
            answered_.push_back(req.method + " " + req.target + " " + std::to_string(res.status));
        });
        if (!server_->Start()) throw std::runtime_error("server did not start");
        return *server_;
    }
    std::vector<std::string> Answered() {
        // Returns a copy made under the lock, so the test can search it while the server goes on
        // answering.
        std::lock_guard lock(mutex_);
        return answered_;
    }

    std::unique_ptr<Server> server_;
    std::mutex mutex_;
    std::vector<std::string> answered_;
};

TEST_F(HttpServerTest, MalformedOrUnacceptableRequestsGetTheirStatus) {
    Serve();
    const std::string host = "Host: x\r\n";
    // After most refusals of a readable request the connection stays open; where the head cannot
    // be parsed or a size limit is passed, it closes. The oversized POST sends no body, so its 413
    // has to come from the stated length alone. The X-A value by itself fills kMaxHeadBytes, so
    // the request line and names push the head over the limit.
    const struct {
        const char* what;
        std::string request;
        int status;
        bool closes;  // the server closes the connection after the reply
    } cases[] = {
        {"plain", "GET /echo HTTP/1.1\r\n" + host + "\r\n", 200, false},
        {"1.0 without Host", "GET /echo HTTP/1.0\r\n\r\n", 200, true},
        {"absolute form", "GET http://x/echo HTTP/1.1\r\n" + host + "\r\n", 200, false},
        {"1.1 without Host", "GET /echo HTTP/1.1\r\n\r\n", 400, false},
        {"two Hosts", "GET /echo HTTP/1.1\r\n" + host + host + "\r\n", 400, false},
        {"no version", "GET /echo\r\n" + host + "\r\n", 400, true},
        {"not a path", "GET echo HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"HTTP/2.0", "GET /echo HTTP/2.0\r\n" + host + "\r\n", 505, true},
        {"unknown method", "BREW /echo HTTP/1.1\r\n" + host + "\r\n", 501, false},
        {"encoded NUL", "GET /ec%00ho HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"bad escape", "GET /ec%zzho HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"cut escape", "GET /echo%4 HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"bad escape in the query", "GET /echo?a=%G1 HTTP/1.1\r\n" + host + "\r\n", 400, false},
        {"space in a name", "GET /echo HTTP/1.1\r\n" + host + "Bad Name: v\r\n\r\n", 400, true},
        {"no route", "GET /nothing HTTP/1.1\r\n" + host + "\r\n", 404, false},
        {"other method", "DELETE /echo HTTP/1.1\r\n" + host + "\r\n", 405, false},
        {"body too large",
         "POST /form HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(Server::kMaxBodyBytes + 1) + "\r\n\r\n", 413,
         true},
        {"length not a number", "POST /form HTTP/1.1\r\n" + host + "Content-Length: 3x\r\n\r\nabc", 400, true},
        {"too large a head", "GET /echo HTTP/1.1\r\n" + host + "X-A: " + std::string(Server::kMaxHeadBytes, 'a') + "\r\n\r\n",
         431, true},
        {"throwing handler", "GET /throw HTTP/1.1\r\n" + host + "\r\n", 500, false},
    };
    // The log book is shared by the process; clearing it makes the count of 1 below belong to this
    // table.
    engine::LogBook::Clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = Exchange(server_->port(), c.request);
        EXPECT_EQ(StatusOf(reply), c.status) << reply.substr(0, 200);
        EXPECT_EQ(HeaderOf(reply, "Connection") == "close", c.closes) << reply.substr(0, 200);
        // Every reply here must state its exact body length, error replies included, because
        // Exchange depends on it to know where a reply ends.
        EXPECT_EQ(HeaderOf(reply, "Content-Length"), std::to_string(BodyOf(reply).size()));
        if (c.status == 405) {
            // /echo is registered for GET alone, and HEAD comes with it.
            EXPECT_EQ(HeaderOf(reply, "Allow"), "GET, HEAD");
        }
    }
    EXPECT_EQ(engine::LogBook::Count("Test server: the handler of GET /throw failed: broken handler"), 1);
    // The hook saw every request that could be read, refusals included.
    const auto answered = Answered();
    EXPECT_NE(std::find(answered.begin(), answered.end(), "DELETE /echo 405"), answered.end());
    EXPECT_NE(std::find(answered.begin(), answered.end(), "BREW /echo 501"), answered.end());
    EXPECT_NE(std::find(answered.begin(), answered.end(), "GET /ec%00ho 400"), answered.end());
    // The server is still answering.
    EXPECT_EQ(StatusOf(Exchange(server_->port(), "GET /echo HTTP/1.1\r\n" + host + "\r\n")), 200);
}

// One connection carries request after request while the client keeps it alive.
TEST_F(HttpServerTest, AKeptAliveConnectionCarriesSeveralRequests) {
    Serve();
    const int fd = Connect(server_->port());
    for (int i = 0; i < 3; ++i) {
        const std::string ask = "GET /items/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
        // Reads by Content-Length, since the connection stays open. Each reply is taken off
        // completely before the next request, so the bodies must come as "item 0", "item 1" and
        // "item 2".
        EXPECT_EQ(BodyOf(ReadToEnd(fd, 5, true)), "item " + std::to_string(i));
    }
    close(fd);
}

TEST_F(HttpServerTest, HandlersGetDecodedPathsParametersHeadersAndOneRange) {
    Serve();
    // In the second case "%65" decodes to "e" before routing, "+" to a space, the empty pair in
    // "&&" vanishes and "flag" gets an empty value. A body adds parameters only under the form
    // content type, and is passed on undecoded either way. Several ranges, another unit or a
    // non-number leave the range unset and still answer 200.
    const struct {
        std::string request;
        std::string body;
    } cases[] = {
        {"GET /echo HTTP/1.1\r\nHost: x\r\nX-CUSTOM: shouted\r\n\r\n", "GET /echo\ncustom shouted\nbody "},
        {"GET /%65cho?b=x+y&a=%21&&flag HTTP/1.1\r\nHost: x\r\n\r\n",
         "GET /echo\nparam a=!\nparam b=x y\nparam flag=\ncustom \nbody "},
        // Query parameters first, then the form's, in the order sent.
        {"POST /form?a=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
         "Content-Length: 11\r\n\r\na=2&c=%7E+d",
         "POST /form\nparam a=1\nparam a=2\nparam c=~ d\ncustom \nbody a=2&c=%7E+d"},
        {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\na=b",
         "POST /form\ncustom \nbody a=b"},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\n\r\n", "GET /echo\ncustom \nrange 10-19\nbody "},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: bytes=5-\r\n\r\n", "GET /echo\ncustom \nrange 5-\nbody "},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: bytes=-4\r\n\r\n", "GET /echo\ncustom \nrange -4\nbody "},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1,5-6\r\n\r\n", "GET /echo\ncustom \nbody "},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: lines=1-2\r\n\r\n", "GET /echo\ncustom \nbody "},
        {"GET /echo HTTP/1.1\r\nHost: x\r\nRange: bytes=a-2\r\n\r\n", "GET /echo\ncustom \nbody "},
        {"POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "POST /form\ncustom \nbody abc"},
        {"GET /items/42 HTTP/1.1\r\nHost: x\r\n\r\n", "item 42"},
        {"GET /files/a%2Fb HTTP/1.1\r\nHost: x\r\n\r\n", "/files/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const std::string reply = Exchange(server_->port(), c.request);
        EXPECT_EQ(StatusOf(reply), 200) << reply;
        EXPECT_EQ(BodyOf(reply), c.body);
    }
    // A body behind "Expect: 100-continue" is asked for, then read.
    const int fd = Connect(server_->port());
    const std::string head = "POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // Zeroed, and read with one byte to spare, so the 25 bytes of the interim reply end as a C
    // string for the comparison.
    char interim[64] = {};
    ASSERT_GT(recv(fd, interim, sizeof interim - 1, 0), 0);
    EXPECT_STREQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    // The body goes out only after the interim reply was seen; a server that waited silently for
    // it would fail the recv above.
    ASSERT_EQ(send(fd, "data", 4, MSG_NOSIGNAL), 4);
    const std::string reply = ReadToEnd(fd, 10, true);
    close(fd);
    EXPECT_EQ(BodyOf(reply), "POST /form\ncustom \nbody data");
}

// HEAD is GET without the body; an independent client agrees with the server about both.
TEST_F(HttpServerTest, HeadIsGetWithoutTheBody) {
    Serve();
    const std::string get = Exchange(server_->port(), "GET /items/7 HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string head = Exchange(server_->port(), "HEAD /items/7 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusOf(head), 200);
    EXPECT_EQ(BodyOf(head), "");
    // HEAD must state the length that GET would send, 6 for "item 7", although its own body is
    // empty.
    EXPECT_EQ(HeaderOf(head, "Content-Length"), HeaderOf(get, "Content-Length"));
    EXPECT_EQ(HeaderOf(head, "Content-Type"), "text/plain");

    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(5);
    auto r = client.Head("/items/7");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "");
    auto g = client.Get("/items/7");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->body, "item 7");
    EXPECT_EQ(Answered().back(), "GET /items/7 200");
}

// A client that says nothing, or half a request, holds up no one: the next request is answered
// at once, and they are dropped after the read timeout, the half request told 408.
TEST_F(HttpServerTest, SilentAndSlowClientsHoldUpNoOneAndAreDroppedAfterTheReadTimeout) {
    Serve();
    const int silent = Connect(server_->port());
    const int half = Connect(server_->port());
    const std::string part = "GET /echo HTTP/1.1\r\nHost:";
    ASSERT_EQ(send(half, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    const auto start = Clock::now();
    EXPECT_EQ(BodyOf(Exchange(server_->port(), "GET /items/1 HTTP/1.1\r\nHost: x\r\n\r\n")), "item 1");
    // Half the read timeout is the bound: a server that first waited for the silent or the half
    // request to run out would exceed it.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(Server::kReadTimeoutSeconds * 1000 / 2));
    // An empty result means the server closed without a word, as no request had begun. Both
    // clients connected at nearly the same time, so two more seconds are enough for the second
    // one's 408.
    EXPECT_EQ(ReadToEnd(silent, Server::kReadTimeoutSeconds + 2), "");
    EXPECT_EQ(StatusOf(ReadToEnd(half, 2)), 408);
    // The 100 ms of slack is there because both clients connected shortly before `start` was
    // taken. The lower bound shows they were not dropped early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(Server::kReadTimeoutSeconds * 1000 - 100));
    close(silent);
    close(half);
}

// A client that stops reading a large reply holds up no one, and is dropped once it has taken
// nothing for the write timeout.
TEST_F(HttpServerTest, AClientThatStopsReadingHoldsUpNoOneAndIsDropped) {
    Serve();
    const int greedy = Connect(server_->port());
    const std::string ask = "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(greedy, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    const auto start = Clock::now();
    EXPECT_EQ(BodyOf(Exchange(server_->port(), "GET /items/2 HTTP/1.1\r\nHost: x\r\n\r\n")), "item 2");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Nothing is read from `greedy` meanwhile, so once the buffers are full the server makes no
    // progress for longer than its write timeout.
    std::this_thread::sleep_for(std::chrono::seconds(Server::kWriteTimeoutSeconds + 1));
    // The reply was cut: what arrived is less than its stated length.
    const std::string cut = ReadToEnd(greedy, 5);
    close(greedy);
    // The head went out before the stall, so the status is still 200; only the shorter body shows
    // that the reply was cut.
    EXPECT_EQ(StatusOf(cut), 200);
    EXPECT_LT(BodyOf(cut).size(), std::size_t{64} << 20);
}

// Stop does not wait for a client that holds a connection, and a stopped server is gone from
// its port. Stop twice, or before a start, is harmless.
TEST_F(HttpServerTest, StopIsPromptWhileAClientHoldsAConnection) {
    Server& server = Serve();
    // Kept in a local because the port is tried again after Stop.
    const int port = server.port();
    const int held = Connect(port);
    const int half = Connect(port);
    ASSERT_EQ(send(half, "GET /", 5, MSG_NOSIGNAL), 5);
    // Gives the server time to accept both connections and start reading, so that Stop meets one
    // idle client and one in mid-request.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    server.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(Server::kReadTimeoutSeconds * 1000 / 2));
    server.Stop();
    EXPECT_EQ(ReadToEnd(held, 1), "");
    close(held);
    close(half);
    // A raw socket instead of Connect, which would throw: here the refused connection is the
    // expected outcome.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    Server never;
    never.Stop();
    never.Stop();
}

TEST_F(HttpServerTest, APortInUseIsAStartFailureAndAReplyHeaderCannotBreakTheHead) {
    Serve();
    engine::LogBook::Clear();
    // Asks for the port the first server holds. Start must report this by returning false and
    // logging the address, not by throwing.
    Server second(app::http::ServerOptions{.port = server_->port(), .name = "Second"});
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(engine::LogBook::Count("Second: cannot listen on 127.0.0.1:" + std::to_string(server_->port())), 1);

    Response res;
    res.SetHeader("X-Fine", "value");
    res.SetHeader("X-Split", "a\r\nSet-Cookie: b");
    res.SetHeader("Bad Name", "v");
    // Only X-Fine stays: X-Split has a line break in its value and "Bad Name" a space in its name.
    // Each of the two drops logs once, which gives the count of 2.
    EXPECT_EQ(res.headers.size(), 1u);
    EXPECT_EQ(engine::LogBook::Count("a reply header that would break the reply was dropped"), 2);
}

}  // namespace
