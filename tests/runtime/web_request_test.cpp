/*
 * Exercises web requests end to end against a loopback server, from the send to the result a game
 * script reads. Transfers run on a network thread, but while a run is active an ordinary request
 * shows its result only once a frame publishes it. The tests therefore wait in two ways: WaitFor
 * lets real time pass without frames, and StepUntil, which Complete uses, runs frames until a
 * condition holds. Async file downloads and requests sent without a run finish without a frame.
 * The fixture gives each test its own server and cancels what is still in flight before the run is
 * torn down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "test_support.h"
#include "web_test_support.h"

using namespace engine;
using web_test::StepUntil;
using web_test::TestServer;

namespace {

// Sends one request from a timed sequence and notes where and when the sequence resumed.
class Fetcher final : public Component {
public:
    std::shared_ptr<WebRequest> request;
    bool finished = false;
    // Default-constructed, this id matches no running thread, so the comparison in the test cannot
    // pass before the sequence has resumed.
    std::thread::id resumedOn;
    // -1 means not reached yet; the first test asserts sentFrame >= 0 to know that Start has run.
    std::int64_t sentFrame = -1, resumedFrame = -1;

    void Start() override { StartCoroutine(Run()); }
    Coroutine Run() {
        sentFrame = Time::frameCount();
        co_await request->Send();
        resumedOn = std::this_thread::get_id();
        resumedFrame = Time::frameCount();
        finished = true;
    }
};

// Many sequences at once, one request each.
class ManyFetcher final : public Component {
public:
    std::string baseUrl;
    int count = 0;
    std::vector<int> completions;
    std::vector<std::string> texts;

    void Start() override {
        // Both vectors get their full size before the first sequence starts, because Fetch writes
        // by index and must not meet a vector that still grows.
        completions.assign(count, 0);
        texts.assign(count, "");
        for (int i = 0; i < count; ++i) StartCoroutine(Fetch(i));
    }
    Coroutine Fetch(int i) {
        // The request is a local of the coroutine, so the suspended sequence itself keeps it alive
        // across the wait.
        auto req = WebRequest::Get(baseUrl + "/echo?i=" + std::to_string(i), 10);
        co_await req->Send();
        // Counted rather than flagged, so a sequence resumed twice would show as 2.
        ++completions[i];
        texts[i] = req->succeeded() ? req->text() : "error: " + req->error();
    }
};

class WebRequestTest : public testing_support::RunTest {
protected:
    void TearDown() override {
        // Cancelling comes first, while the world and the server still exist. The server is a
        // member of the fixture and goes only after TearDown has returned.
        WebClient::CancelAll();
        RunTest::TearDown();
    }
    // Sends a request and runs frames until it is done.
    void Complete(const std::shared_ptr<WebRequest>& req) {
        // Sends the request itself, so callers pass one that has not been sent. A failed ASSERT
        // leaves just this helper; the calling test carries on with its own checks.
        req->Send();
        ASSERT_TRUE(StepUntil(world(), [&] { return req->isDone(); })) << req->url();
    }
    std::string Downloads() {
        std::string dir = dataDir() + "/downloads";
        // Does nothing when the folder is already there, so Downloads can be called repeatedly,
        // also after a test has removed the folder.
        std::filesystem::create_directories(dir);
        return dir;
    }
    // GoogleTest builds a new fixture for each test, so hit counts start at zero and a released
    // /slow does not carry over.
    TestServer server;
};

TEST_F(WebRequestTest, TextReplyResumesTheSequenceOnTheMainThreadDuringAFrame) {
    Fetcher* fetcher = nullptr;
    const std::string url = server.Url("/text");
    StartRun([&] {
        fetcher = GameObject::Create("Fetcher")->AddComponent<Fetcher>();
        fetcher->request = WebRequest::Get(url, 5);
    });
    Frames(1);  // Start runs and sends
    ASSERT_GE(fetcher->sentFrame, 0);
    // WaitFor runs no frames, so this shows the request leaving for the server without help from
    // the main loop.
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/text") == 1; }));
    // However long the transfer has been finished, only a frame makes it visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fetcher->request->isDone());
    EXPECT_FALSE(fetcher->finished);

    // From here on frames run, and the one that publishes the result also lets the waiting
    // sequence continue.
    ASSERT_TRUE(StepUntil(world(), [&] { return fetcher->finished; }));
    EXPECT_EQ(fetcher->resumedOn, std::this_thread::get_id());
    // Strictly greater: the sequence cannot resume in the frame that sent the request.
    EXPECT_GT(fetcher->resumedFrame, fetcher->sentFrame);
    const WebRequest& req = *fetcher->request;
    EXPECT_TRUE(req.succeeded());
    EXPECT_FALSE(req.isNetworkError());
    EXPECT_FALSE(req.isHttpError());
    EXPECT_EQ(req.responseCode(), 200);
    EXPECT_EQ(req.text(), "hello stunts");
    EXPECT_EQ(req.error(), "");
    EXPECT_EQ(WebClient::ActiveCount(), 0u);
}

TEST_F(WebRequestTest, RedirectIsFollowed) {
    StartRun();
    auto req = WebRequest::Get(server.Url("/redirect"), 5);
    Complete(req);
    EXPECT_TRUE(req->succeeded()) << req->error();
    // The code belongs to the final reply from /text, not to the redirect that led there.
    EXPECT_EQ(req->responseCode(), 200);
    EXPECT_EQ(req->text(), "hello stunts");
}

TEST_F(WebRequestTest, FailuresAreReportedAsTheirKind) {
    struct Case {
        const char* name;
        std::string url;
        float timeout;
        WebRequest::Result result;
        long code;
        const char* errorContains;
    };
    // Code 0 means that no HTTP reply arrived. The redirect to a local file is the mixed case: the
    // 302 did arrive and stays readable, yet the result is ConnectionError because the file
    // address is not followed.
    const std::vector<Case> cases = {
        {"404", server.Url("/missing"), 5, WebRequest::Result::ProtocolError, 404, "404 Not Found"},
        {"refused", "http://127.0.0.1:" + std::to_string(web_test::ClosedPort()) + "/text", 5,
         WebRequest::Result::ConnectionError, 0, "127.0.0.1"},
        {"timeout", server.Url("/slow"), 0.2f, WebRequest::Result::ConnectionError, 0, "timed out"},
        {"redirect to a local file", server.Url("/redirect-to-file"), 5, WebRequest::Result::ConnectionError, 302, ""},
        {"unsupported scheme", "ftp://127.0.0.1/x", 5, WebRequest::Result::ConnectionError, 0, ""},
        {"malformed address", "http://[::1", 5, WebRequest::Result::ConnectionError, 0, ""},
    };
    StartRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto req = WebRequest::Get(c.url, c.timeout);
        Complete(req);
        EXPECT_EQ(req->result(), c.result);
        EXPECT_FALSE(req->succeeded());
        // The two flags are derived from the result, and for these failures exactly one of them is
        // set: ProtocolError gives isHttpError, ConnectionError gives isNetworkError.
        EXPECT_EQ(req->isHttpError(), c.result == WebRequest::Result::ProtocolError);
        EXPECT_EQ(req->isNetworkError(), c.result == WebRequest::Result::ConnectionError);
        EXPECT_EQ(req->responseCode(), c.code);
        EXPECT_FALSE(req->error().empty());
        EXPECT_NE(req->error().find(c.errorContains), std::string::npos) << req->error();
    }
    EXPECT_EQ(WebClient::ActiveCount(), 0u);
}

TEST_F(WebRequestTest, ErrorStatusKeepsTheReplyBody) {
    StartRun();
    auto req = WebRequest::Get(server.Url("/missing"), 5);
    Complete(req);
    // The error holds the status line, while the body the server sent with the 404 stays available
    // through text().
    EXPECT_EQ(req->error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(req->text(), "no such page");
}

TEST_F(WebRequestTest, AbortEndsAStalledTransfer) {
    StartRun();
    auto req = WebRequest::Get(server.Url("/slow"));  // no time limit: only the abort can end it
    req->Send();
    // Waiting for the hit makes sure the abort meets a transfer that is already stalled at the
    // server, not one still about to connect.
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/slow") == 1; }));
    Frames(3);
    EXPECT_FALSE(req->isDone());
    req->Abort();
    // Abort alone does not publish the end; frames are still run for that, with a limit of 2
    // seconds instead of the default 5.
    ASSERT_TRUE(StepUntil(
        world(), [&] { return req->isDone(); }, 2));
    EXPECT_EQ(req->result(), WebRequest::Result::ConnectionError);
    EXPECT_TRUE(req->isNetworkError());
    EXPECT_EQ(req->error(), "Request aborted");
    EXPECT_EQ(req->text(), "");

    auto early = WebRequest::Get(server.Url("/text"));
    // An abort is remembered: the later Send inside Complete settles the request as aborted, and
    // the hit count of 0 shows that nothing went out.
    early->Abort();  // before it was sent
    Complete(early);
    EXPECT_EQ(early->error(), "Request aborted");
    EXPECT_EQ(server.Hits("/text"), 0);
}

TEST_F(WebRequestTest, ResultsReadEmptyUntilDone) {
    StartRun();
    auto req = WebRequest::Get(server.Url("/text"), 5);
    EXPECT_EQ(req->result(), WebRequest::Result::InProgress);
    req->Send();
    // No frame has run since Send, so this holds even if the reply has already come in.
    EXPECT_FALSE(req->isDone());
    EXPECT_FALSE(req->isNetworkError());
    EXPECT_FALSE(req->isHttpError());
    EXPECT_EQ(req->text(), "");
    ASSERT_TRUE(StepUntil(world(), [&] { return req->isDone(); }));
    req->Send();  // a second send only waits
    EXPECT_TRUE(LogBook::Contains("sent twice"));
    // Extra frames leave room for a wrongly repeated transfer to reach the server before the hits
    // are counted.
    Frames(5);
    EXPECT_EQ(server.Hits("/text"), 1);
}

TEST_F(WebRequestTest, PictureDownloadsIntoATexture) {
    StartRun();
    auto req = WebRequest::GetTexture(server.Url("/picture.png"), 5);
    Complete(req);
    ASSERT_TRUE(req->succeeded()) << req->error();
    ASSERT_NE(req->texture(), nullptr);
    EXPECT_EQ(req->texture()->width(), 3);
    EXPECT_EQ(req->texture()->height(), 2);
    // The texture keeps the encoded bytes as downloaded, beside the decoded 3 x 2 size.
    EXPECT_EQ(req->texture()->encoded().size(), web_test::PngBytes().size());

    // This reply is a normal success labelled image/png whose body is no picture, so the failure
    // comes from decoding. DataProcessingError also counts as a network error, which makes
    // isNetworkError wider than ConnectionError.
    auto bad = WebRequest::GetTexture(server.Url("/notpicture.png"), 5);
    Complete(bad);
    EXPECT_EQ(bad->result(), WebRequest::Result::DataProcessingError);
    EXPECT_TRUE(bad->isNetworkError());
    EXPECT_EQ(bad->texture(), nullptr);

    auto missing = WebRequest::GetTexture(server.Url("/missing"), 5);
    Complete(missing);
    // The HTTP status decides here: a 404 is reported as such, not as a picture that failed to
    // decode.
    EXPECT_TRUE(missing->isHttpError());
    EXPECT_EQ(missing->texture(), nullptr);
}

TEST_F(WebRequestTest, LocalPictureLoadsFromAFileAddress) {
    StartRun();
    const std::string path = dataDir() + "/AD0_I.png";
    const std::string& png = web_test::PngBytes();
    ASSERT_TRUE(File::WriteAllBytes(path, Bytes(png.begin(), png.end())));

    auto req = WebRequest::GetTexture("file://" + path);
    Complete(req);
    ASSERT_TRUE(req->succeeded()) << req->error();
    // A file address involves no HTTP reply, so the code stays 0 even on success; callers have to
    // test succeeded() and not compare with 200.
    EXPECT_EQ(req->responseCode(), 0);
    EXPECT_EQ(req->texture()->width(), 3);

    auto missing = WebRequest::GetTexture("file://" + dataDir() + "/AD1_I.png");
    Complete(missing);
    // A missing local file is reported like a server that cannot be reached, not as a 404.
    EXPECT_EQ(missing->result(), WebRequest::Result::ConnectionError);
    EXPECT_EQ(missing->texture(), nullptr);
}

TEST_F(WebRequestTest, FileDownloadWritesTheWholeFile) {
    StartRun();
    const std::string path = Downloads() + "/AD0.jpg";
    auto req = WebRequest::GetFile(server.Url("/file.bin"), path, 5);
    Complete(req);
    ASSERT_TRUE(req->succeeded()) << req->error();
    auto bytes = File::ReadAllText(path);
    ASSERT_TRUE(bytes);
    // The 100000 bytes follow a pattern that includes zero bytes, so a copy that was cut short,
    // shifted or treated as a C string would differ.
    EXPECT_EQ(*bytes, web_test::FileBytes());
    // The whole folder is listed, so a temporary file left beside the target would fail this too.
    EXPECT_EQ(web_test::FilesIn(Downloads()), std::vector<std::string>{"AD0.jpg"});
}

TEST_F(WebRequestTest, FailedFileDownloadLeavesNoPartialFileAndKeepsTheOldOne) {
    struct Case {
        const char* name;
        std::string url;
        float timeout;
    };
    // The rows fail at different points: before a connection, on the status, in the middle of the
    // body, or by time. /truncated announces 100000 bytes and sends 1000, and a 204 counts as a
    // failure because there is no file to store.
    const std::vector<Case> cases = {
        {"404", server.Url("/missing"), 5},
        {"connection dropped mid-body", server.Url("/truncated"), 5},
        {"timeout", server.Url("/slow"), 0.2f},
        {"204 without a file", server.Url("/nocontent"), 5},
        {"refused", "http://127.0.0.1:" + std::to_string(web_test::ClosedPort()) + "/x", 5},
    };
    StartRun();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Downloads();
        const std::string old = dir + "/quorin_ad.jpg", fresh = dir + "/AD1.jpg";
        ASSERT_TRUE(File::WriteAllText(old, "old picture"));
        auto overOld = WebRequest::GetFile(c.url, old, c.timeout);
        auto toFresh = WebRequest::GetFile(c.url, fresh, c.timeout);
        // Sent first and not awaited, so both downloads of the same address are under way
        // together; Complete then sends the other one.
        toFresh->Send();
        Complete(overOld);
        ASSERT_TRUE(StepUntil(world(), [&] { return toFresh->isDone(); }));
        EXPECT_FALSE(overOld->succeeded());
        // Either kind is accepted, since the 404 is an HTTP error and a refused connection is a
        // network error.
        EXPECT_TRUE(overOld->isNetworkError() || overOld->isHttpError());
        EXPECT_FALSE(overOld->error().empty());
        EXPECT_EQ(File::ReadAllText(old).value_or(""), "old picture");
        EXPECT_FALSE(toFresh->succeeded());
        // Just the old picture may remain: neither AD1.jpg nor a partial file under another name.
        EXPECT_EQ(web_test::FilesIn(dir), std::vector<std::string>{"quorin_ad.jpg"});
        // The next case starts from an empty folder, which Downloads creates again.
        std::filesystem::remove_all(dir);
    }
}

TEST_F(WebRequestTest, AReplyOverItsSizeCapFailsWhetherItsSizeIsAnnouncedOrNot) {
    StartRun();
    const std::string dir = Downloads();
    // /file.bin announces its size up front. /chunked does not, so there the cap can only be
    // applied to the bytes as they arrive.
    for (const char* path : {"/file.bin", "/chunked"}) {
        // The body is 100000 bytes, so the caps sit one byte below it and exactly on it. A reply
        // of exactly maxBytes is allowed: 100000 >= 100000 fits, 99999 does not.
        for (const std::uint64_t cap : {std::uint64_t{99999}, std::uint64_t{100000}}) {
            SCOPED_TRACE(std::string(path) + " capped at " + std::to_string(cap));
            const bool fits = cap >= web_test::FileBytes().size();
            auto text = WebRequest::Get(server.Url(path), 5);
            auto file = WebRequest::GetFile(server.Url(path), dir + "/AD0.jpg", 5);
            // The cap belongs to each request and is set before Complete sends it.
            text->maxBytes = file->maxBytes = cap;
            Complete(text);
            Complete(file);
            for (const auto& r : {text, file}) {
                EXPECT_EQ(r->succeeded(), fits) << r->error();
                if (!fits) {
                    EXPECT_EQ(r->result(), WebRequest::Result::DataProcessingError);
                    EXPECT_EQ(r->error(), "The reply is larger than " + std::to_string(cap) + " bytes");
                }
            }
            EXPECT_EQ(text->text().size(), fits ? web_test::FileBytes().size() : 0u);
            EXPECT_EQ(web_test::FilesIn(dir), fits ? std::vector<std::string>{"AD0.jpg"} : std::vector<std::string>{});
            // The listing above must start clean on each pass. Without this, the file stored by
            // /file.bin at 100000 would still be there when /chunked at 99999 expects an empty
            // folder.
            File::Delete(dir + "/AD0.jpg");
        }
    }
}

TEST_F(WebRequestTest, FileDownloadIntoAMissingFolderFailsCleanly) {
    StartRun();
    auto req = WebRequest::GetFile(server.Url("/file.bin"), dataDir() + "/no/such/folder/AD0.jpg", 5);
    Complete(req);
    // The server's answer is fine and the local write fails, hence DataProcessingError. The
    // download does not create missing folders.
    EXPECT_EQ(req->result(), WebRequest::Result::DataProcessingError);
    EXPECT_NE(req->error().find("Cannot write"), std::string::npos) << req->error();
}

TEST_F(WebRequestTest, AsyncFileDownloadCompletesOnceOnTheNetworkThread) {
    StartRun();
    const std::string dir = Downloads();
    struct Seen {
        // The callback writes these fields on the network thread and the test reads them on its
        // own, so both sides take the lock.
        std::mutex mutex;
        int calls = 0;
        std::thread::id thread;
        bool fileThere = false;
        bool ok = false;
        bool httpError = false;
    };
    auto good = std::make_shared<Seen>(), bad = std::make_shared<Seen>();
    // The callback shares ownership of the record and holds its own copy of the path, so it does
    // not depend on locals of the test.
    auto record = [](std::shared_ptr<Seen> seen, std::string path) {
        return [seen, path](const WebRequest& r) {
            std::lock_guard lock(seen->mutex);
            ++seen->calls;
            seen->thread = std::this_thread::get_id();
            // Looked up inside the callback, to show that the finished file is already in place
            // when the caller is told.
            seen->fileThere = File::Exists(path);
            seen->ok = r.succeeded();
            seen->httpError = r.isHttpError();
        };
    };
    auto r1 = WebClient::DownloadFileAsync(server.Url("/file.bin"), dir + "/AD0.jpg", record(good, dir + "/AD0.jpg"), 5);
    auto r2 = WebClient::DownloadFileAsync(server.Url("/missing"), dir + "/AD0_I.png", record(bad, dir + "/AD0_I.png"), 5);
    // No frames: these do not need the main loop.
    ASSERT_TRUE(web_test::WaitFor([&] { return r1->isDone() && r2->isDone(); }));
    // Frames now run on purpose: if the main loop reported the downloads as well, calls would rise
    // above 1.
    Frames(3);
    std::lock_guard l1(good->mutex), l2(bad->mutex);
    EXPECT_EQ(good->calls, 1);
    EXPECT_TRUE(good->ok);
    EXPECT_TRUE(good->fileThere);
    EXPECT_NE(good->thread, std::this_thread::get_id());
    EXPECT_EQ(bad->calls, 1);
    EXPECT_TRUE(bad->httpError);
    EXPECT_FALSE(bad->fileThere);
    EXPECT_EQ(File::ReadAllText(dir + "/AD0.jpg").value_or(""), web_test::FileBytes());
}

TEST_F(WebRequestTest, ManyConcurrentRequestsEachCompleteOnce) {
    constexpr int kCount = 40;
    ManyFetcher* many = nullptr;
    const std::string base = server.Url("");
    StartRun([&] {
        many = GameObject::Create("Many")->AddComponent<ManyFetcher>();
        many->baseUrl = base;
        many->count = kCount;
    });
    auto allDone = [&] {
        for (int c : many->completions)
            if (c == 0) return false;
        // Before Start has sized the vector the loop has nothing to check, so an empty vector must
        // count as not done.
        return !many->completions.empty();
    };
    ASSERT_TRUE(StepUntil(world(), allDone, 10));
    // Gives a second completion of the same request the chance to show before the counts are
    // compared.
    Frames(5);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(many->completions[i], 1);
        EXPECT_EQ(many->texts[i], std::to_string(i));
        // The server counts by value, not by full address: request 7 asks for /echo?i=7 and is
        // counted under "/echo?7". The matching text shows that replies were not swapped between
        // requests.
        EXPECT_EQ(server.Hits("/echo?" + std::to_string(i)), 1);
    }
    EXPECT_EQ(WebClient::ActiveCount(), 0u);
}

TEST_F(WebRequestTest, CancelAllSettlesEveryTransferAndCallsNothingBack) {
    StartRun();
    const std::string dir = Downloads();
    auto waiting = WebRequest::Get(server.Url("/slow"));
    waiting->Send();
    // Atomic because the callback of an async download runs on the network thread.
    std::atomic<int> callbacks{0};
    auto download = WebClient::DownloadFileAsync(server.Url("/slow"), dir + "/AD0.jpg", [&](const WebRequest&) { ++callbacks; });
    // Both requests use /slow, so two hits mean both transfers have reached the server before they
    // are cancelled.
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/slow") == 2; }));
    EXPECT_EQ(WebClient::ActiveCount(), 2u);

    WebClient::CancelAll();
    EXPECT_EQ(WebClient::ActiveCount(), 0u);
    // No frame has run since CancelAll, so it settles the requests itself before it returns.
    EXPECT_TRUE(waiting->isDone());
    EXPECT_EQ(waiting->error(), "Request aborted");
    EXPECT_TRUE(download->isDone());
    // The server now answers after all. The pause and the frames let a late reply do its harm, if
    // it could: run the callback, replace the error or write the file.
    server.ReleaseSlow();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frames(3);
    EXPECT_EQ(callbacks.load(), 0);
    EXPECT_EQ(waiting->error(), "Request aborted");
    EXPECT_TRUE(web_test::FilesIn(dir).empty());

    // The network thread comes back for the next request.
    auto again = WebRequest::Get(server.Url("/text"), 5);
    Complete(again);
    EXPECT_TRUE(again->succeeded()) << again->error();
}

TEST_F(WebRequestTest, WaitingForAnswersEndsWithTheLastAnswerTheDeadlineOrACancel) {
    using Clock = std::chrono::steady_clock;
    StartRun();
    EXPECT_TRUE(WebClient::WaitUntilAnswered(Clock::now()));  // nothing sent: nothing to wait for

    auto stalled = WebRequest::Get(server.Url("/slow"), 10);
    stalled->Send();
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/slow") == 1; }));
    // The reply is held back, so the 30 ms run out and the result is false: something is still
    // unanswered.
    EXPECT_FALSE(WebClient::WaitUntilAnswered(Clock::now() + std::chrono::milliseconds(30)));
    // Cancelling everything ends a wait on another thread.
    bool waited = false;
    std::thread waiter([&] { waited = WebClient::WaitUntilAnswered(Clock::now() + std::chrono::seconds(30)); });
    // Gives the other thread time to enter its wait, so that the cancel has a wait to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WebClient::CancelAll();
    // The join also makes it valid to read the plain bool here, since the thread that wrote it has
    // ended. The value is true because a cancelled request no longer counts as unanswered.
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(stalled->error(), "Request aborted");

    // An answer that comes while this thread waits ends the wait, long before its deadline; the
    // request is still unpublished (the next frame hands it over).
    auto held = WebRequest::Get(server.Url("/slow"), 10);
    held->Send();
    // Two, because the cancelled request above was already counted on the same path.
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/slow") == 2; }));
    // The release has to come from another thread, as this one is blocked in WaitUntilAnswered.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server.ReleaseSlow();
    });
    EXPECT_TRUE(WebClient::WaitUntilAnswered(Clock::now() + std::chrono::seconds(30)));
    release.join();
    // Answered and done are separate states: the reply is in, so nothing is unanswered, but isDone
    // stays false until the next frame.
    EXPECT_EQ(WebClient::UnansweredCount(), 0u);
    EXPECT_FALSE(held->isDone());
    Frames(1);
    EXPECT_TRUE(held->succeeded()) << held->error();
}

TEST_F(WebRequestTest, RunEndingWithARequestInFlightIsSafe) {
    Fetcher* fetcher = nullptr;
    const std::string url = server.Url("/slow");
    StartRun([&] {
        fetcher = GameObject::Create("Fetcher")->AddComponent<Fetcher>();
        fetcher->request = WebRequest::Get(url);
    });
    Frames(1);
    // Keeps the request alive beyond the component. After the second StartRun the old world is
    // gone and fetcher must not be used.
    std::shared_ptr<WebRequest> req = fetcher->request;
    ASSERT_TRUE(web_test::WaitFor([&] { return server.Hits("/slow") == 1; }));
    WebClient::CancelAll();  // what the end of a run does
    StartRun();              // the old world goes
    // The late reply comes when the sequence that waited for it no longer exists; the request must
    // stay as the cancel left it.
    server.ReleaseSlow();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Frames(3);
    EXPECT_TRUE(req->isDone());
    EXPECT_EQ(req->error(), "Request aborted");
}

TEST_F(WebRequestTest, RequestWithoutARunCompletesOnTheNetworkThread) {
    // Nothing started: no world is current, so nobody could run a frame.
    auto req = WebRequest::Get(server.Url("/text"), 5);
    req->Send();
    // With a run active, isDone would stay false until a frame, as the first test shows. Without
    // one the network thread publishes the result itself.
    ASSERT_TRUE(web_test::WaitFor([&] { return req->isDone(); }));
    EXPECT_EQ(req->text(), "hello stunts");
}

}  // namespace
