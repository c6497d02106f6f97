// The connectivity probe against a real HTTP server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loopback_server.h"
#include "platform/object.h"
#include "platform/web.h"
#include "runtime/frame_pacing.h"
#include "services/internet_handler.h"
#include "test_support.h"

using engine::GameObject;

namespace {

using testing_support::ClosedPort;

class ProbeTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        server_.On("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        server_.On("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server_.On("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server_.On("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server_.Hold([] { return false; }, 30);
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server_.Start());

        StartRun([] { GameObject::Create("PluginManager")->AddComponent<InternetHandler>(); });
        handler_ = InternetHandler::Instance.get();
        ASSERT_NE(handler_, nullptr);
    }
    void TearDown() override {
        engine::WebClient::CancelAll();
        server_.Stop();
        RunTest::TearDown();
    }

    std::string Url(const std::string& path) const { return server_.Url(path); }

    void Probe(const std::string& url) {
        handler_->probeURL = url;
        handler_->StartCoroutine(handler_->CheckInternetConnection([this](bool ok) { answers_.push_back(ok); }));
    }
    // Frames of 1/60 s until the probe has answered (the reply comes from another thread). The
    // frame limit only bounds a failing test: a loaded machine may need many frames.
    void UntilAnswered() {
        engine::FramePacing pacing;
        pacing.maxFrames = 5000;
        pacing.busySeconds = pacing.idleSeconds = 0.002;
        engine::RunFrames(world(), pacing, [this] { return !answers_.empty(); });
    }

    InternetHandler* handler_ = nullptr;
    std::vector<bool> answers_;

private:
    testing_support::LoopbackServer server_;
};

}  // namespace

TEST_F(ProbeTest, AnswersOnceWithWhetherThePageCameBack) {
    const int closedPort = ClosedPort();
    const std::vector<std::pair<std::string, bool>> cases = {
        {Url("/generate_204"), true},
        {Url("/page"), true},
        {Url("/missing"), false},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        answers_.clear();
        Probe(url);
        UntilAnswered();
        Frames(5);
        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], expected);
        EXPECT_FALSE(handler_->failed);
        EXPECT_LE(handler_->timer, handler_->timeOut);
    }
}

TEST_F(ProbeTest, ASilentServerFailsTheProbeAfterTheTimeLimitOfFrames) {
    EXPECT_EQ(handler_->timeOut, 10.0f);
    Probe(Url("/slow"));
    // Half-second frames: 20 of them are exactly the limit, which is not yet past it.
    Frames(20, 0.5);
    EXPECT_TRUE(answers_.empty());
    EXPECT_FALSE(handler_->failed);
    Frames(2, 0.5);
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_FALSE(answers_[0]);
    EXPECT_TRUE(handler_->failed);
    EXPECT_GT(handler_->timer, handler_->timeOut);

    // The request was given up, and the probe does not answer again.
    engine::FramePacing pacing;
    pacing.maxFrames = 2000;
    pacing.busySeconds = 0.005;
    engine::RunFrames(world(), pacing, [] { return engine::WebClient::ActiveCount() == 0; });
    EXPECT_EQ(engine::WebClient::ActiveCount(), 0u);
    Frames(10);
    EXPECT_EQ(answers_.size(), 1u);

    // A later probe starts from zero and can succeed.
    answers_.clear();
    Probe(Url("/page"));
    UntilAnswered();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_TRUE(answers_[0]);
    EXPECT_FALSE(handler_->failed);
}
