/*
 * Runs the config server on real loopback sockets and checks its replies: files and ranges, paths
 * that lead out of the root, the clock, the install counter, the request log, slow or silent
 * clients, and starting and stopping. The main fixture builds a fresh folder tree for each test,
 * keeps the server that Serve starts, and sends requests through Get, so Serve has to come before
 * Get. Tests that need odd timing or half a request open raw sockets instead. One fixture drives
 * the engine's own web requests inside a run, and the last test runs the serve command in a child
 * process.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/config_server.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/web.h"
#include "runtime/web_test_support.h"
#include "test_support.h"

using app::ConfigServer;
using app::ConfigServerOptions;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces a file that is already there. The stream is a
// temporary, closed at the end of its statement, so the bytes are in the file before a request can
// ask for it.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The result of Make is dereferenced unchecked, so pass only real dates and times.
engine::DateTime At(int y, int mo, int d, int h, int mi, int s) { return *engine::DateTime::Make(y, mo, d, h, mi, s); }

// A served folder "root" beside a folder "outside" that must stay unreachable.
class ConfigServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = testing_support::MakeTempDir("stuntline-serve");
        root_ = fs::path(base_) / "root";
        Write(root_ / "CommonData.txt", R"({"MenuAd":{}})");
        Write(root_ / "BaseData.txt", R"({"MenuAds":[0]})");
        Write(root_ / "pics" / "AD0_I.png", web_test::PngBytes());
        Write(fs::path(base_) / "outside" / "secret.txt", "SECRET");
        // Two ways out of the root through links: in /escape-link.txt the link is the last part of
        // the path, in /escape-dir/secret.txt it is a folder on the way. The alias below leads to
        // a file within the root and has to keep working.
        fs::create_symlink(fs::path(base_) / "outside" / "secret.txt", root_ / "escape-link.txt");
        fs::create_directory_symlink(fs::path(base_) / "outside", root_ / "escape-dir");
        fs::create_symlink(root_ / "BaseData.txt", root_ / "alias.txt");
    }
    void TearDown() override {
        // The server goes first, so it is not serving from a folder that is being deleted. A
        // failed delete lands in `ec` instead of being thrown, and links are removed themselves,
        // not followed.
        server_.reset();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    // An empty root means the fixture's own. A failed start throws, because the ASSERT macros
    // cannot be used in a function that returns a value; the test then fails here instead of going
    // on with a null server.
    ConfigServer& Serve(ConfigServerOptions options = {}) {
        if (options.root.empty()) options.root = root_.string();
        server_ = ConfigServer::Start(std::move(options));
        if (!server_) throw std::runtime_error("server did not start");
        return *server_;
    }
    // Each call uses a new client and so its own connection. The result is false when no reply
    // came at all, which is why the tests assert it before they read a status or body.
    httplib::Result Get(const std::string& target) {
        httplib::Client client("127.0.0.1", server_->port());
        client.set_connection_timeout(2);
        client.set_read_timeout(2);
        return client.Get(target.c_str());
    }

    std::string base_;
    fs::path root_;
    std::unique_ptr<ConfigServer> server_;
};

TEST_F(ConfigServerTest, ServesFilesUnderTheRoot) {
    Serve();
    auto common = Get("/CommonData.txt");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->status, 200);
    EXPECT_EQ(common->body, R"({"MenuAd":{}})");

    auto picture = Get("/pics/AD0_I.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->body, web_test::PngBytes());
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");

    auto alias = Get("/alias.txt");  // a link that stays inside the root is fine
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->status, 200);
    EXPECT_EQ(alias->body, R"({"MenuAds":[0]})");

    // A folder is answered like a missing file, with or without the closing slash, and so is the
    // root itself: there is no listing and no redirect.
    for (const char* target : {"/nothing.txt", "/pics", "/pics/", "/"}) {
        SCOPED_TRACE(target);
        auto r = Get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404);
    }
}

TEST_F(ConfigServerTest, NothingOutsideTheRootCanBeReached) {
    Serve();
    // Plain and percent-encoded spellings of the same climb, with %2e for a dot, %2f for a slash
    // and %5c for a backslash. /pics/%2E%2E/%2E%2E/outside/secret.txt, once decoded, goes from
    // pics up to the root, then to the folder above it, and down into outside.
    const char* targets[] = {
        "/../outside/secret.txt",     "/pics/../../outside/secret.txt",
        "/%2e%2e/outside/secret.txt", "/pics/%2E%2E/%2E%2E/outside/secret.txt",
        "/..%2foutside%2fsecret.txt", "/escape-link.txt",
        "/escape-dir/secret.txt",     "/pics/..%5c..%5coutside%5csecret.txt",
        "//../outside/secret.txt",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        auto r = Get(target);
        ASSERT_TRUE(r);
        // The kind of refusal is left open; what counts is that it is not a 200 and that the
        // file's text is not in the body of the refusal either.
        EXPECT_NE(r->status, 200);
        EXPECT_EQ(r->body.find("SECRET"), std::string::npos);
        // The request reached the server as written: the client did not tidy the path away.
        EXPECT_EQ(server_->Requests().back().target, target);
    }
}

// The served file is swapped back and forth between a plain file and a link leading outside
// while it is being asked for: a server that checks the path and then opens it loses the race.
TEST_F(ConfigServerTest, AFileSwappedForALinkMidRequestStaysInside) {
    Serve();
    const fs::path target = root_ / "swap.txt";
    Write(target, "INSIDE");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Each version is made under a name of its own and renamed over the target. A rename
        // replaces the old entry in one step, so swap.txt exists at every moment as one or the
        // other, and it frees the link's name, without which the next create_symlink would throw.
        const fs::path plain = root_ / ".swap-plain", link = root_ / ".swap-link";
        while (!stop) {
            Write(plain, "INSIDE");
            fs::rename(plain, target);
            fs::create_symlink(fs::path(base_) / "outside" / "secret.txt", link);
            fs::rename(link, target);
        }
    });
    int inside = 0, leaked = 0;
    httplib::Client client("127.0.0.1", server_->port());
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    // At least 3000 requests, and more while none has found the plain file in place (a loaded
    // machine can let the swapper run in step with the requests for a while).
    for (int i = 0; i < 3000 || (inside == 0 && i < 30000); ++i) {
        auto r = client.Get("/swap.txt");
        if (!r) continue;
        // A leak counts whatever the status is. The second counter shows that the file was really
        // served at times, since a server that refused every request would also leak nothing.
        leaked += r->body.find("SECRET") != std::string::npos;
        inside += r->status == 200 && r->body == "INSIDE";
    }
    stop = true;
    // Joined before the test ends: destroying a thread that is still joinable ends the whole
    // program, and the swapper must not write into the folder while TearDown deletes it.
    swapper.join();
    EXPECT_EQ(leaked, 0);
    EXPECT_GT(inside, 0) << "the plain file was served while it was in place";
}

TEST_F(ConfigServerTest, OneRangeGetsItsPartAndSeveralGetTheFileOnce) {
    // 1 << 20 is 1048576 bytes, so the last offset is 1048575. The repeating alphabet makes a
    // shifted part visible: offset 10 holds 'k', so bytes 10-19 must read "klmnopqrst".
    std::string file(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
    Write(root_ / "big.bin", file);
    Serve();
    // 300 ranges, each the whole file: sent one after another they would make 300 MiB out of a
    // file of 1 MiB. The expected reply is the file once, with status 200.
    std::string many = "bytes=0-1048575";
    for (int i = 1; i < 300; ++i) many += ",0-1048575";
    // A suffix range counts from the end, so -4 starts at 1048576 - 4 = 1048572. An end past the
    // file is cut to 1048575, while a start past it gives 416 with only the total length. Replies
    // that send the whole file carry no Content-Range.
    const struct {
        std::string range;
        int status;
        std::string body;
        std::string contentRange;
    } cases[] = {
        {"bytes=10-19", 206, file.substr(10, 10), "bytes 10-19/1048576"},
        {"bytes=1048570-", 206, file.substr(1048570), "bytes 1048570-1048575/1048576"},
        {"bytes=-4", 206, file.substr(1048572), "bytes 1048572-1048575/1048576"},
        {"bytes=1048000-9999999", 206, file.substr(1048000), "bytes 1048000-1048575/1048576"},
        {"bytes=2000000-", 416, "", "bytes */1048576"},
        {"bytes=0-0,5-5", 200, file, ""},
        {many, 200, file, ""},
    };
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(5);
    for (const auto& c : cases) {
        // Cut to 40 characters because the longest header is about 3000 characters long.
        SCOPED_TRACE(c.range.substr(0, 40));
        auto r = client.Get("/big.bin", {{"Range", c.range}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body.size(), c.body.size());
        // Compared as a plain truth value, so a failure does not print two strings of a megabyte
        // each.
        EXPECT_TRUE(r->body == c.body);
        EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    }
}

// Clients that open a connection and send half a request hold a socket each until their read
// times out; a normal request meanwhile is answered as usual.
TEST_F(ConfigServerTest, HalfSentRequestsDoNotHoldOthers) {
    Serve();
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // A request line and one header, but not the blank line that ends the headers, so the
        // server has to go on waiting. The 1 taken off the size is the string's closing null byte.
        const char half[] = "GET /BaseData.txt HTTP/1.1\r\nHost: x\r\n";
        ASSERT_EQ(send(fd, half, sizeof half - 1, 0), static_cast<ssize_t>(sizeof half - 1));
        stalled.push_back(fd);
    }
    // Well below the library's default 5 s read timeout, which the stalled ones would use up.
    httplib::Client client("127.0.0.1", server_->port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    auto r = client.Get("/BaseData.txt");
    // Closed before the assertion, which leaves the test at once when it fails and would keep the
    // 40 sockets open.
    for (int fd : stalled) close(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(ConfigServerTest, TimeIsDayMonthYearThenTime) {
    struct Case {
        engine::DateTime now;
        const char* reply;
    };
    // Day and month have no leading zero, while hour, minute and second are padded to two digits.
    // March 5 gives 5-3, so a swapped day and month would show.
    const Case cases[] = {
        {At(2024, 3, 5, 14, 7, 9), "5-3-2024#14:07:09"},
        {At(2023, 12, 25, 9, 5, 3), "25-12-2023#09:05:03"},
        {At(2030, 1, 31, 0, 0, 0), "31-1-2030#00:00:00"},
    };
    engine::DateTime now;
    ConfigServerOptions options;
    // Holds `now` by reference, so setting it in the loop moves the server's clock without a
    // restart. It is changed only between requests, as Get returns after the reply.
    options.clock = [&now] { return now; };
    Serve(options);
    for (const Case& c : cases) {
        now = c.now;
        auto r = Get("/time.php");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, c.reply);
    }
}

TEST_F(ConfigServerTest, TimeComesFromTheDeviceClockByDefault) {
    Serve();
    // Set after the server has started, so the reply is right only if the clock is read for the
    // request and not once at the start.
    engine::DeviceClock::Set(At(2024, 3, 5, 14, 7, 9));
    auto r = Get("/time.php");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "5-3-2024#14:07:09");
}

TEST_F(ConfigServerTest, InstallCounterCountsPerGame) {
    Serve();
    const std::string path = "/gamedownload/installcount.php?gamesid=";
    auto first = Get(path + "com.stuntline.game");
    auto second = Get(path + "com.stuntline.game");
    auto other = Get(path + "com.other.game");
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(first->status, 200);
    // The reply is the count with this request included, so a game's first request reads 1 and its
    // second 2, while the other game starts at 1 again.
    EXPECT_EQ(first->body, "1");
    EXPECT_EQ(second->body, "2");
    EXPECT_EQ(other->body, "1");
    EXPECT_EQ(server_->InstallCount("com.stuntline.game"), 2);
    EXPECT_EQ(server_->InstallCount("com.other.game"), 1);
    EXPECT_EQ(server_->InstallCount("com.never.asked"), 0);

    // A missing gamesid and an empty one are both refused with 400, and neither adds to a count
    // under the empty name.
    for (const std::string& target : {std::string("/gamedownload/installcount.php"), path}) {
        auto r = Get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
    }
    EXPECT_EQ(server_->InstallCount(""), 0);
}

TEST_F(ConfigServerTest, RequestLogRecordsWhatWasAsked) {
    Serve();
    Get("/time.php");
    Get("/gamedownload/installcount.php?gamesid=com.stuntline.game");
    Get("/nothing.txt");
    auto log = server_->Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/time.php");
    EXPECT_EQ(log[0].status, 200);
    // `path` leaves the query out and `target` keeps it. The requests run one after another, so
    // the log's order is the order of asking.
    EXPECT_EQ(log[1].path, "/gamedownload/installcount.php");
    EXPECT_EQ(log[1].target, "/gamedownload/installcount.php?gamesid=com.stuntline.game");
    EXPECT_EQ(log[2].status, 404);
    EXPECT_EQ(server_->CountRequests("/time.php"), 1);
    EXPECT_EQ(server_->CountRequests("/BaseData.txt"), 0);
}

TEST_F(ConfigServerTest, PortChoiceAndStartFailures) {
    const int port = web_test::ClosedPort();
    ConfigServerOptions options;
    options.port = port;
    ConfigServer& server = Serve(options);
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(port));
    // Start reports failure as null: for a port in use, for a root that is a file, and for a root
    // that does not exist.
    EXPECT_EQ(ConfigServer::Start(root_.string(), port), nullptr);  // taken
    EXPECT_EQ(ConfigServer::Start((root_ / "CommonData.txt").string()), nullptr);
    EXPECT_EQ(ConfigServer::Start((root_ / "no-such-folder").string()), nullptr);
    server.Stop();
    // Stopping twice is allowed, and the fixture still releases the stopped server in TearDown.
    server.Stop();
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    EXPECT_FALSE(client.Get("/time.php"));
}

// Why a server cannot start, or starts without the Graph routes, is a line in the program's log.
TEST_F(ConfigServerTest, StartProblemsAreLogged) {
    // Emptied first, so lines logged earlier in the process cannot disturb the counts, which ask
    // for exactly one line each.
    engine::LogBook::Clear();
    const std::string missing = (fs::path(base_) / "no-such-folder").string();
    EXPECT_EQ(ConfigServer::Start(missing), nullptr);
    EXPECT_EQ(engine::LogBook::Count("Config server: " + missing + " is not a folder"), 1);
    ConfigServerOptions options;
    // Unlike a missing root, a graph folder without users.json does not stop the start: Serve
    // would throw if it did.
    options.graphFolder = (fs::path(base_) / "no-graph").string();
    Serve(options);
    EXPECT_EQ(engine::LogBook::Count("Graph stand-in: " + options.graphFolder + " has no users.json; no Graph routes"), 1);
    auto r = Get("/graph/me");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);  // no Graph routes: a file that is not there
}

// HEAD tells a file's type and length without sending it; other methods are not for files.
TEST_F(ConfigServerTest, HeadOfAFileAndOtherMethods) {
    Serve();
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(2);
    auto head = client.Head("/pics/AD0_I.png");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");
    // The length is that of the picture although no body is sent: HEAD answers with the headers
    // that GET would have.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(web_test::PngBytes().size()));
    EXPECT_EQ(head->get_header_value("Content-Type"), "image/png");
    auto post = client.Post("/CommonData.txt", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    // A refused method is still logged, together with the status it got.
    EXPECT_EQ(server_->Requests().back().method, "POST");
    EXPECT_EQ(server_->Requests().back().status, 405);
}

TEST_F(ConfigServerTest, ListensOnLoopbackOnly) {
    ConfigServer& server = Serve();
    std::string outward;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a && outward.empty(); a = a->ifa_next) {
            // An interface can come without an address, hence the null check before the family is
            // read.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            // The address is put into host order, so shifting by 24 bits leaves its first byte;
            // 127 there marks the loopback range.
            if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            outward = text;
        }
        freeifaddrs(list);
    }
    if (outward.empty()) GTEST_SKIP() << "no non-loopback address on this machine";
    httplib::Client client(outward, server.port());
    client.set_connection_timeout(1);
    EXPECT_FALSE(client.Get("/time.php"));
    // Shows that the server is still up, so the failure above comes from the address used and not
    // from a stopped server.
    EXPECT_TRUE(Get("/time.php"));
}

// The engine's own requests against the server, inside a run.
class ConfigServerRunTest : public testing_support::RunTest {
protected:
    void TearDown() override {
        // Open requests are cancelled while the run is still there, before the base class takes it
        // down.
        engine::WebClient::CancelAll();
        RunTest::TearDown();
    }
};

// The engine's requests sent together are all answered, also while another connection sits
// silent (as inside a session, where the game is the server's one real client), and the server
// stops. An upload over the body limit is refused before its body is sent.
TEST_F(ConfigServerRunTest, EngineRequestsReadTheServer) {
    const std::string root = dataDir() + "/served";
    Write(fs::path(root) / "AD0.jpg", web_test::PngBytes());
    Write(fs::path(root) / "BaseData.txt", "{}");
    StartRun();
    ConfigServerOptions options;
    options.root = root;
    options.clock = [] { return At(2024, 3, 5, 14, 7, 9); };
    auto server = ConfigServer::Start(options);
    ASSERT_TRUE(server);
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto start = std::chrono::steady_clock::now();
    auto time = engine::WebRequest::Get(server->baseUrl() + "/time.php", 5);
    auto base = engine::WebRequest::Get(server->baseUrl() + "/BaseData.txt", 5);
    auto file = engine::WebRequest::GetFile(server->baseUrl() + "/AD0.jpg", dataDir() + "/AD0.jpg", 5);
    auto missing = engine::WebRequest::Get(server->baseUrl() + "/CommonData.txt", 5);
    // All four are created first and sent together here, so the server has them at the same time
    // as the silent connection.
    for (auto* r : {&time, &base, &file, &missing}) (*r)->Send();
    ASSERT_TRUE(
        web_test::StepUntil(world(), [&] { return time->isDone() && base->isDone() && file->isDone() && missing->isDone(); }));
    // If the replies had to wait for the silent connection to time out, they would take at least
    // this long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(ConfigServer::kReadTimeoutSeconds));
    EXPECT_EQ(time->text(), "5-3-2024#14:07:09");
    EXPECT_EQ(base->text(), "{}");
    EXPECT_TRUE(file->succeeded());
    EXPECT_EQ(engine::File::ReadAllText(dataDir() + "/AD0.jpg").value_or(""), web_test::PngBytes());
    EXPECT_TRUE(missing->isHttpError());
    EXPECT_EQ(missing->responseCode(), 404);
    // The silent connection sent no request and so adds nothing to the log.
    EXPECT_EQ(server->Requests().size(), 4u);

    auto upload = engine::WebRequest::Get(server->baseUrl() + "/gamedownload/installcount.php", 5);
    upload->method = "POST";
    // 4 << 20 is 4194304 bytes, which is over the body limit; the expected answer is 413.
    upload->body.assign(std::size_t{4} << 20, 'x');
    upload->Send();
    ASSERT_TRUE(web_test::StepUntil(world(), [&] { return upload->isDone(); }));
    EXPECT_EQ(upload->responseCode(), 413) << upload->error();
    close(silent);
    server->Stop();
}

// A download that takes longer than the write timeout completes while the client keeps taking it.
TEST_F(ConfigServerTest, ALongDownloadCompletes) {
    std::string file(std::size_t{24} << 20, '\0');
    // One letter at the start of each 4096 bytes, the rest zero: cheap to fill, yet a lost or
    // repeated block still breaks the comparison at the end.
    for (std::size_t i = 0; i < file.size(); i += 4096) file[i] = static_cast<char>('a' + (i / 4096) % 26);
    Write(root_ / "long.bin", file);
    Serve();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer keeps the system from taking in much of the file ahead of the reads,
    // so the server really has to wait for this client. It is set before connecting so that it
    // applies from the start.
    const int small = 32 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(server_->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Connection: close makes the server end the connection after the file, and recv returning 0
    // is what ends the loop below.
    const std::string ask = "GET /long.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    // About 4 MB a second: some six seconds for the whole file.
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    char buffer[64 * 1024];
    for (;;) {
        std::size_t slice = 0;
        ssize_t n = 0;
        // Takes 400 KiB or slightly more, then pauses 100 ms. The file is 24576 KiB, which makes
        // about 60 pauses.
        while (slice < 400 * 1024 && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            slice += static_cast<std::size_t>(n);
        }
        if (n <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fd);
    // Checks the test's own premise: a download quicker than the write timeout would prove nothing
    // about it.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(ConfigServer::kWriteTimeoutSeconds));
    const std::size_t head = got.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u);
    // The blank line that ends the headers is four characters long, so the body starts at head +
    // 4.
    EXPECT_TRUE(got.substr(head + 4) == file) << got.size() - head - 4 << " of " << file.size() << " bytes";
}

// `stuntline serve` in a child process: prints its address, serves, and ends cleanly on SIGTERM.
TEST_F(ConfigServerTest, ServeMainRunsUntilTerminated) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        // _exit ends the child without running the exit handlers it copied from the test program
        // or going on with the tests.
        _exit(app::ServeMain(0, root_.string()));
    }
    // The parent must give up its copy of the write end, or the read to the end of the output
    // below would never finish.
    close(out[1]);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
    const std::string marker = "http://127.0.0.1:";
    auto at = line.find(marker);
    ASSERT_NE(at, std::string::npos) << line;
    // stoi stops at the first character that is not a digit, so whatever follows the port on the
    // line does no harm.
    const int port = std::stoi(line.substr(at + marker.size()));

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    auto r = client.Get("/CommonData.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"MenuAd":{}})");

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // True only for a normal exit; a child killed by the signal itself would fail here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string rest;
    while (read(out[0], &c, 1) == 1) rest += c;
    close(out[0]);
    EXPECT_NE(rest.find("GET /CommonData.txt 200"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Config server stopped"), std::string::npos) << rest;
}

}  // namespace
