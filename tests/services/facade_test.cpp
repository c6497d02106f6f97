// The hub's prompts and store pages: share and rate dialogs at the configured level counts,
// the more-games target, and the player's answers to the rate dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hub_fixture.h"

namespace {

using engine::GameObject;
using hub_test::HubTest;

// Tests boot the fixture's hub, call PluginManager and read back what reached the sandbox: open
// dialogs, opened links and the event log. Dialogs stay open because the fixture's answer policy
// is "wait", so a test can inspect one or answer it itself. Table tests call NewCase before Boot,
// because Boot takes its data folder and profile from what NewCase set. Describe flattens a dialog
// into one string for comparison; it leaves out the text field flag, which the share test checks
// apart.
std::string Describe(const sandbox::NativeDialog& d) {
    return d.title + " | " + d.message + " | [" + d.yesLabel + "] [" + d.noLabel + "]";
}

class FacadeTest : public HubTest {};

TEST_F(FacadeTest, SharePromptOpensOnlyAtConfiguredLevelsWithConfiguration) {
    struct Case {
        const char* name;
        bool configured;
        int level;
        bool opens;
    };
    // The reference configuration asks for a share at levels 5, 8 and 9.
    const Case cases[] = {
        {"listed level", true, 5, true},
        {"last listed level", true, 9, true},
        {"level not listed", true, 6, false},
        {"no configuration", false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        Boot(c.configured);
        PluginManager::Instance->ShowSharePopUp(c.level);
        const auto dialogs = Dialogs();
        if (!c.opens) {
            EXPECT_TRUE(dialogs.empty());
            continue;
        }
        ASSERT_EQ(dialogs.size(), 1u);
        // The message is compared character for character, so the entity text and the two spaces
        // after it belong to the expected value.
        EXPECT_EQ(Describe(dialogs[0]), "Stuntline | Love Zamfir - Running Game &#10;  Please Share! | [Share] [Cancel]");
        EXPECT_FALSE(dialogs[0].hasTextField);
        // The dialog type is what the bridge later uses to decide what a "yes" does, so opening
        // the prompt must set it.
        EXPECT_EQ(QuorinLibHandler_Quorin::Instance->nativeDialogType, NativeDialogType::SHAREPOPUP);
    }
}

TEST_F(FacadeTest, RatePromptNeedsEnabledListedLevelAndAnUnratedRecord) {
    struct Case {
        const char* name;
        bool enabled;
        int level;
        bool rated;
        bool haveRecord;
        bool opens;
    };
    // The reference lists levels 3, 7 and 10.
    const Case cases[] = {
        {"enabled, listed, unrated", true, 7, false, true, true},
        {"disabled: nothing, whatever the list holds", false, 7, false, true, false},
        {"level not listed", true, 4, false, true, false},
        {"already rated", true, 7, true, true, false},
        {"no local game data", true, 7, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        Boot();
        // Settings are changed after Boot, since Boot loads a fresh reference configuration and
        // would overwrite them.
        Base().RatePopUp.isEnabled = c.enabled;
        Data().isRated = c.rated;
        // The record goes last: Data() dereferences it, so the rated flag has to be written before
        // the reset.
        if (!c.haveRecord) GameDataHandler::Instance->GameData.reset();
        PluginManager::Instance->ShowRatePopUp(c.level);
        const auto dialogs = Dialogs();
        if (!c.opens) {
            EXPECT_TRUE(dialogs.empty());
            continue;
        }
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(Describe(dialogs[0]), "Stuntline | Please Rate this game | [Rate US] [Cancel]");
    }
}

TEST_F(FacadeTest, PromptsNeedTheBaseConfiguration) {
    Boot(false);
    PluginManager::Instance->ShowSharePopUp();
    PluginManager::Instance->ShowRatePopUp();
    EXPECT_TRUE(Dialogs().empty());
}

TEST_F(FacadeTest, AnsweringTheRatePromptOpensTheStorePageAndMarksTheGameRated) {
    // Set before Boot, which copies the profile into the run's options; the link below then proves
    // that the running game's own identifier is used.
    profile_.device.identifier = "com.example.stunts";
    Boot();
    PluginManager::Instance->ShowRatePopUp();
    ASSERT_TRUE(services_.native->AnswerDialog("yes"));
    // The answer is delivered in a later frame, so nothing has changed until one has run.
    Frames(1);
    EXPECT_EQ(Opened(), std::vector<std::string>{"market://details?id=com.example.stunts"});
    EXPECT_TRUE(Data().isRated);
}

TEST_F(FacadeTest, StorePageLinks) {
    struct Case {
        const char* name;
        std::optional<std::string> moreGames;  // nothing: no common configuration
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"package id (it holds a dot)", "com.quorin.first", {"market://details?id=com.quorin.first"}},
        {"publisher name", "Quorin Games", {"market://search?q=pub:Quorin Games"}},
        {"no configuration", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        Boot(c.moreGames.has_value());
        // Common() dereferences the configuration, so the case without one must skip this line.
        if (c.moreGames) Common().MoreGames = *c.moreGames;
        PluginManager::Instance->MoreGames();
        EXPECT_EQ(Opened(), c.opened);
    }
    // RateUS ignores the MoreGames target: with a freshly loaded configuration it opens the page
    // of the default identifier.
    Boot();
    PluginManager::Instance->RateUS();
    EXPECT_EQ(Opened(), std::vector<std::string>{"market://details?id=com.stuntline.game"});
}

TEST_F(FacadeTest, PassThroughsWithoutTheirTargetsDoNothing) {
    profile_.push.enabled = false;
    Boot();
    GameObject* services = GameObject::Find("PluginManager");
    GameObject::Destroy(services->GetComponent<QuorinLibHandler_Quorin>());
    GameObject::Destroy(services->GetComponent<AnalyticsHandler_Quorin>());
    // One frame lets both removals take effect before the hub is called.
    Frames(1);
    PluginManager& hub = *PluginManager::Instance;
    hub.ShowToast("hello");
    hub.ShowSharePopUp();
    hub.ShowRatePopUp();
    hub.SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Completed, 4);
    hub.SetReachedPage("Star_Rating");
    hub.ShowAcheivments();
    hub.GoogleSignIn();
    hub.FacebookLogin(0);
    EXPECT_TRUE(services_.native->Events().empty());
    // EventLog flushes the services before reading, so an event still on its way would be caught
    // here.
    EXPECT_TRUE(EventLog().empty());
    EXPECT_TRUE(Opened().empty());
}

}  // namespace
