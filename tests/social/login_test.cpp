// The login scene: its agreement checks, the guest, Facebook and Twitter ways in, what a
// successful sign-in remembers, and signing out.
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "social_fixture.h"

namespace social_test {
namespace {

class LoginTest : public SocialTest {
protected:
    // The box must be in the loaded scene, since the result of Find is used without a check. Call
    // this after Load.
    void Tick(const char* box) { engine::GameObject::Find(box)->GetComponent<engine::Toggle>()->Press(); }
    static bool Press(const char* button) { return engine::UI::PressButton(button); }
};

TEST_F(LoginTest, EachWayInByItsOutcome) {
    struct Case {
        const char* name;
        bool privacy, agreement;
        const char* button;
        const char* facebookLogin;
        const char* twitterLogin;
        std::vector<std::string> toasts;
        const char* sceneAfter;
        std::int32_t storedType;  // LoginHandler::kNoLogin: nothing stored
        const char* nameAfter;
    };
    // The rows with missing ticks show the order of the checks: with neither box ticked only the
    // privacy toast appears. The guest row reaches the next scene yet stores nothing, so its type
    // stays 100, the same as after a failed sign-in.
    const Case cases[] = {
        {"nothing ticked",
         false,
         false,
         "GuestButton",
         "success",
         "success",
         {"Please Agree Privacy Policy"},
         "LoginScene",
         100,
         "Player"},
        {"only the privacy policy",
         true,
         false,
         "FacebookButton",
         "success",
         "success",
         {"Please Agree User Agreement"},
         "LoginScene",
         100,
         "Player"},
        {"guest", true, true, "GuestButton", "success", "success", {}, "Next", 100, "Player"},
        {"facebook", true, true, "FacebookButton", "success", "success", {}, "Next", 1, "Sam Rider"},
        {"facebook cancelled", true, true, "FacebookButton", "cancel", "success", {}, "LoginScene", 100, "Player"},
        {"twitter", true, true, "TwitterButton", "success", "success", {}, "Next", 2, "stunt_rider"},
        {"twitter failed", true, true, "TwitterButton", "success", "fail", {}, "LoginScene", 100, "Player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facebookBehaviour_.login = c.facebookLogin;
        twitterBehaviour_.login = c.twitterLogin;
        Boot();
        // Removes what an earlier row stored. Without it the type 1 left by the Facebook row would
        // still be there when the cancelled row expects 100.
        engine::PlayerPrefs::DeleteAll();
        Load("LoginScene");
        if (c.privacy) Tick("PrivacyPolicyToggle");
        if (c.agreement) Tick("UserAgreementToggle");
        ASSERT_TRUE(Press(c.button));
        // The result is ignored on purpose. Rows that stay in the login scene run until the limit,
        // the others stop as soon as the scene changes, and the checks below decide which was
        // right.
        StepUntil([&] { return Active() != "LoginScene"; }, 2);
        Settle();
        EXPECT_EQ(Toasts(), c.toasts);
        EXPECT_EQ(Active(), c.sceneAfter);
        EXPECT_EQ(LoginHandler::getAuthenticatedType(), c.storedType);
        EXPECT_EQ(LoginHandler::GetName(), c.nameAfter);
        // The name is stored exactly when a sign-in type is. The "Player" that a guest sees is a
        // fallback and never written.
        EXPECT_EQ(engine::PlayerPrefs::HasKey(PrefKeys::player_name), c.storedType != LoginHandler::kNoLogin);
        native_->ClearEvents();
    }
    // The last row is the failed Twitter login, and its reason goes to the log since the player
    // gets no toast.
    EXPECT_TRUE(engine::LogBook::Contains(twitterBehaviour_.loginError));
}

TEST_F(LoginTest, SigningOutEndsTheSocialSessionAndForgetsTheSignIn) {
    Boot();
    Load("LoginScene");
    Tick("PrivacyPolicyToggle");
    Tick("UserAgreementToggle");
    ASSERT_TRUE(Press("FacebookButton"));
    ASSERT_TRUE(StepUntil([] { return Active() == "Next"; }));
    ASSERT_TRUE(facebook_->IsLoggedIn());
    // The picture arrives after the scene change. It has to be there first, or its absence after
    // signing out would show nothing.
    ASSERT_TRUE(StepUntil([] { return LoginHandler::getProfilePicture() != nullptr; }));

    LoginHandler::Instance->SignOut();
    EXPECT_FALSE(facebook_->IsLoggedIn());
    EXPECT_FALSE(LoginHandler::isAuthenticated());
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(PrefKeys::player_name));
    // With the stored name gone, the getter falls back to the default.
    EXPECT_EQ(LoginHandler::GetName(), "Player");
    EXPECT_EQ(LoginHandler::getProfilePicture(), nullptr);
    EXPECT_TRUE(engine::LogBook::Contains("Sign OUt Successfully"));
}

TEST_F(LoginTest, ADoubleTapStartsOneSignInAndLoadsTheNextSceneOnce) {
    for (const char* button : {"FacebookButton", "TwitterButton"}) {
        SCOPED_TRACE(button);
        // With "wait" the Facebook dialog stays open until AnswerLogin is called, and the Twitter
        // answer is held back by a delay. Either way the sign-in is still under way when the
        // further taps come.
        facebookBehaviour_.login = "wait";
        twitterBehaviour_.login = "success";
        twitterBehaviour_.answerDelay = 0.2;
        Boot();
        int nextLoads = 0;
        // The comparison adds 1 for the scene named Next and 0 for others. It is registered before
        // the login scene loads, so no load of Next can be missed.
        engine::SceneManager::AddSceneLoaded([&nextLoads](const engine::SceneInfo& s) { nextLoads += s.name == "Next"; });
        Load("LoginScene");
        Tick("PrivacyPolicyToggle");
        Tick("UserAgreementToggle");
        ASSERT_TRUE(Press(button));
        // Puts the second tap in a later frame, so a guard that lasts only one frame would not be
        // enough.
        Frames(1);
        // The press itself is expected to succeed: the button stays pressable, and it is the
        // sign-in code behind it that ignores the tap.
        ASSERT_TRUE(Press(button));
        ASSERT_TRUE(Press("GuestButton"));  // nor another way in while one is under way
        EXPECT_EQ(Active(), "LoginScene");
        if (std::string(button) == "FacebookButton") {
            EXPECT_EQ(facebook_->state().loginDialogs, 1);
            ASSERT_TRUE(facebook_->AnswerLogin(true));
        } else {
            EXPECT_EQ(twitter_->state().loginSheets, 1);
        }
        ASSERT_TRUE(StepUntil([] { return Active() == "Next"; }));
        // Leaves time for a second load to happen, so that the count would show it.
        Settle();
        EXPECT_EQ(nextLoads, 1);
    }
}

TEST_F(LoginTest, TheAgreementPagesOpenOnlyWhenTheirAddressesAreSet) {
    Boot();
    Load("LoginScene");
    auto* calls = engine::GameObject::Find("LoginPanel")->GetComponent<LoginSceneCalls>();
    // The button accepts the press even though no address has been set for its page; nothing is
    // opened, not even an empty address.
    ASSERT_TRUE(Press("PrivacyPolicyButton"));
    EXPECT_TRUE(engine::Application::OpenedURLs().empty());
    calls->userAgreementURL = "https://games.quorin.example/legal/agreement.html";
    ASSERT_TRUE(Press("UserAgreementButton"));
    // The list holds just the agreement address, so the earlier press on the privacy button added
    // nothing to it.
    EXPECT_EQ(engine::Application::OpenedURLs(), std::vector<std::string>{calls->userAgreementURL});
}

}  // namespace
}  // namespace social_test
