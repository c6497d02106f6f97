// Where the login scene sits: after the base scene for a player who has never signed in, and
// skipped once a sign-in is remembered; the hub's NextScene stays the menu either way.
#include "platform/prefs.h"
#include "platform/ui.h"
#include "progress/pref_keys.h"
#include "startup_support.h"

namespace startup_test {
namespace {

using LoginFlowTest = StartupTest;

TEST_F(LoginFlowTest, TheBaseSceneHandsOverToTheLoginSceneUntilASignInIsRemembered) {
    ASSERT_TRUE(settings_.Set("PluginManager.LoginScene", "LoginScene"));
    Boot();
    ASSERT_TRUE(StepUntil([] { return Active() == "LoginScene"; }));
    EXPECT_EQ(Hub().NextScene, "Menu");
    EXPECT_EQ(scenes_, (std::vector<std::string>{"PluginManager", "BaseScene", "LoginScene"}));

    engine::PlayerPrefs::SetInt(PrefKeys::login_page_authetication_type, 1);
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ(scenes_, (std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}));
}

TEST_F(LoginFlowTest, APlayerWhoChoseToPlayAsAGuestIsNotAskedAgain) {
    ASSERT_TRUE(settings_.Set("PluginManager.LoginScene", "LoginScene"));
    Boot();
    ASSERT_TRUE(StepUntil([] { return Active() == "LoginScene"; }));
    for (const char* tap : {"PrivacyPolicyToggle", "UserAgreementToggle", "GuestButton"})
        EXPECT_TRUE(engine::UI::PressButton(tap)) << tap;
    ASSERT_TRUE(ReachMenu());
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(PrefKeys::login_page_authetication_type));  // a guest is not signed in

    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ(scenes_, (std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}));
}

}  // namespace
}  // namespace startup_test
