// The hub's play-services pass-throughs and the sign-in purposes behind them: the pages shown
// after a sign-in, the toggle, reports, and what a refused or failed sign-in does.
#include "hub_fixture.h"
#include "platform/log.h"
#include "sandbox/play_games.h"

namespace hub_test {
namespace {

// Drives sign-in through PluginManager and reads the outcome in two places: the sandbox play-games
// service, which records pages, scores and authentications, and the handler singleton, which holds
// the signed-in flag. The tests set the profile before booting the hub, make their calls, then
// step a few frames so that the sign-in answer can arrive. Signing out is checked with no frame in
// between.
class PlayServicesTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        // With no answer delay, the two or three frames a test steps are enough for the sign-in to
        // be answered.
        profile_.social.playServices.answerDelay = 0;
    }
    sandbox::SandboxPlayGames& Service() { return *services_.social.playGames; }
    GooglePlayGamesHandler& Handler() { return *GooglePlayGamesHandler::Instance; }
    std::vector<std::string> Toasts() {
        // Flushing first lets toasts that are still pending reach the recorded events before they
        // are read.
        services_.Flush();
        return services_.native->Texts(sandbox::DeviceEventKind::Toast);
    }
};

TEST_F(PlayServicesTest, EachSignInPurposeIsCarriedOutOnlyAfterASuccessfulSignIn) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop run different entry points; each must take no
        // arguments and return void.
        void (PluginManager::*call)();
        const char* signIn;
        int leaderboards, achievements;
        bool signedIn;
    };
    const Case cases[] = {
        {"leaderboard", &PluginManager::ShowLeaderboard, "success", 1, 0, true},
        {"achievements", &PluginManager::ShowAcheivments, "success", 0, 1, true},
        {"plain sign-in", &PluginManager::GoogleSignInOnStart, "success", 0, 0, true},
        {"leaderboard, cancelled", &PluginManager::ShowLeaderboard, "cancel", 0, 0, false},
        {"achievements, failed", &PluginManager::ShowAcheivments, "fail", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        // Set again for every case, and before Boot, so that no case depends on what NewCase does
        // to the profile.
        profile_.social.playServices.answerDelay = 0;
        profile_.social.playServices.signIn = c.signIn;
        Boot();
        (PluginManager::Instance.get()->*c.call)();
        Frames(3);
        // Both counts are compared for each row, so a page opened for the wrong purpose fails too:
        // the leaderboard row needs exactly 1 and 0.
        EXPECT_EQ(Service().state().leaderboardPagesShown, c.leaderboards);
        EXPECT_EQ(Service().state().achievementPagesShown, c.achievements);
        EXPECT_EQ(Handler().isSignIn, c.signedIn);
        EXPECT_FALSE(Handler().isInitialized);  // no purpose here touches the cloud
        EXPECT_TRUE(engine::LogBook::Contains(c.signedIn ? "Authentication::::True" : "Authentication::::False"));
    }
}

TEST_F(PlayServicesTest, WithoutInternetOnlyASignInWithAPurposeTellsThePlayer) {
    Boot();
    PluginManager::isInternetAvailable = false;
    PluginManager::Instance->GoogleSignInOnStart();
    Frames(2);
    // Must be checked before ShowLeaderboard, whose toast would land in the same list.
    EXPECT_TRUE(Toasts().empty());
    PluginManager::Instance->ShowLeaderboard();
    Frames(2);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Internet Not Available"});
    EXPECT_EQ(Service().state().authentications, 0);
    // Reports are dropped silently.
    PluginManager::Instance->PushScoreToLeaderboard("board", 10);
    EXPECT_TRUE(Service().state().scores.empty());
}

TEST_F(PlayServicesTest, TheSignInButtonTogglesAndReportsReachTheService) {
    Boot();
    PluginManager::Instance->GoogleSignIn();
    Frames(3);
    ASSERT_TRUE(Handler().isSignIn);
    PluginManager::Instance->PushScoreToLeaderboard("board", 900);
    PluginManager::Instance->PushScoreToLeaderboard("board", 400);
    PluginManager::Instance->UnlockAchievment("first-jump");
    Handler().IncrementAchievement("ramps", 2);
    Handler().IncrementAchievement("ramps", 3);
    // The service keeps the best score, so 900 survives the later 400, while steps add up: 2 + 3 =
    // 5. An unlock is reported as progress 100.
    const auto state = Service().state();
    EXPECT_EQ(state.scores.at("board"), 900);
    EXPECT_EQ(state.achievementProgress.at("first-jump"), 100);
    EXPECT_EQ(state.achievementSteps.at("ramps"), 5);

    // The same call as above now signs out, because the handler is already signed in.
    PluginManager::Instance->GoogleSignIn();
    EXPECT_FALSE(Handler().isSignIn);
    EXPECT_FALSE(Service().IsAuthenticated());
}

}  // namespace
}  // namespace hub_test
