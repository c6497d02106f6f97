// The lock gate in front of a parked vehicle: which button it offers, cash and video unlocks,
// and the social unlock buttons.
#include <gtest/gtest.h>

#include "level/level_fixture.h"
#include "platform/application.h"
#include "platform/prefs.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"

using namespace level_test;

namespace {
using Strings = std::vector<std::string>;

class GateTest : public LevelTest {
protected:
    // A level whose character looks at nothing and leaves the gate to the test.
    void OpenGate() {
        LevelLayout layout;
        layout.parked = {};
        OpenLevel(layout);
        Player()->SetEnabled(false);
        Named("LockPanel")->SetActive(true);
    }
    // Faces nothing: the gate is driven directly, as the character's look step drives it.
    void Face(const std::string& vehicle) {
        PurchaseChecr::vname = vehicle;
        Gate()->CheckLock();
    }
};
}  // namespace

TEST_F(GateTest, ShowsExactlyOneButtonForUnlockedVehiclesAndTheLockPanelOtherwise) {
    struct Case {
        std::string vehicle;
        std::string flag;  // stored first with `value` when not empty
        int value;
        Strings shown;
    };
    const std::vector<Case> cases = {
        {"C18", "", 0, {"ShareBtn"}},
        {"C18", "SharedFB", 1, {"Drive"}},
        {"C2", "", 0, {"TwitterBtn"}},
        {"C2", "SharedTwitter", 2, {"Drive"}},  // any value but 0 counts as set
        {"C12", "", 0, {"YoutubeBtn"}},
        {"C12", "SubYoutube", 1, {"Drive"}},
        {"C5", "", 0, {"InstaBtn"}},
        {"C5", "FollowInsta", -1, {"Drive"}},
        {"C18", "SharedTwitter", 1, {"ShareBtn"}},  // another vehicle's flag does not open it
        {"C1", "", 0, {"Drive"}},
        {"C36", "", 0, {"Drive"}},
        {"C3", "", 0, {"Lockset"}},
    };
    OpenGate();
    for (const Case& c : cases) {
        PlayerPrefs::DeleteAll();
        if (!c.flag.empty()) PlayerPrefs::SetInt(c.flag, c.value);
        Face(c.vehicle);
        EXPECT_EQ(GateShows(), c.shown) << c.vehicle << " " << c.flag;
    }
}

TEST_F(GateTest, LockedVehicleShowsPriceVideosAndBalanceAndBuysOnlyWithEnoughCash) {
    OpenGate();
    GameManager::AddCash(4999);
    Face("C3");
    ASSERT_EQ(GateShows(), Strings{"Lockset"});
    EXPECT_EQ(UI::TextOf("Cost"), "5000");
    EXPECT_EQ(UI::TextOf("Videos"), "7");
    EXPECT_EQ(UI::TextOf("Cash"), "4999");

    const std::string locksBefore = PlayerPrefs::GetString(PrefKeys::GorvexRamVLocks);
    ASSERT_TRUE(UI::PressButton("Buy"));
    EXPECT_EQ(Toasts(), Strings{"Not Enough Cash!"});
    EXPECT_EQ(GameManager::GetAvailableCash(), 4999);
    EXPECT_FALSE(GameManager::IsVUnLocked("C3"));
    EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::GorvexRamVLocks), locksBefore);
    EXPECT_EQ(GateShows(), Strings{"Lockset"});

    GameManager::AddCash(1);
    ASSERT_TRUE(UI::PressButton("Buy"));
    EXPECT_EQ(Toasts().size(), 1u);
    EXPECT_EQ(GameManager::GetAvailableCash(), 0);
    EXPECT_TRUE(GameManager::IsVUnLocked("C3"));
    EXPECT_EQ(GameManager::GetVlocks().front(), "C3");
    EXPECT_EQ(GateShows(), Strings{"Drive"});
}

TEST_F(GateTest, AVehicleThatCountsAsUnlockedIsNotSoldAgain) {
    // The lock panel was set up before the last unlock video was counted; the buy button is
    // still on screen when the player taps it.
    OpenGate();
    GameManager::AddCash(9000);
    Face("C3");
    for (int i = 0; i < 7; ++i) GameManager::DecVideoCount("C3");
    ASSERT_TRUE(UI::PressButton("Buy"));
    EXPECT_EQ(GameManager::GetAvailableCash(), 9000);
    EXPECT_EQ(GateShows(), Strings{"Drive"});
    // Nothing in front of the player: no price (-1), nothing to pay or gain.
    PurchaseChecr::vname = "";
    Gate()->OnBuyClick();
    EXPECT_EQ(GameManager::GetAvailableCash(), 9000);
}

TEST_F(GateTest, FinishedUnlockVideosOpenTheVehicleAtTheNextFocusChange) {
    OpenGate();
    Face("C3");
    ASSERT_TRUE(UI::PressButton("Watch"));
    // The dispatcher's payment for a finished unlock video, as the reward path makes it.
    GameManager::DecVideoCount(PurchaseChecr::vname.get());
    world().SetApplicationFocus(false);
    world().SetApplicationFocus(true);
    Frames(1);
    EXPECT_EQ(UI::TextOf("Videos"), "7") << "refreshed only 0.1 s after the focus change";
    Frames(6);
    EXPECT_EQ(UI::TextOf("Videos"), "6");
    for (int i = 0; i < 6; ++i) GameManager::DecVideoCount("C3");
    EXPECT_EQ(GateShows(), Strings{"Lockset"});
    world().SetApplicationFocus(false);
    Frames(8);
    EXPECT_EQ(GateShows(), Strings{"Drive"});
}

TEST_F(GateTest, FacingASocialVehicleOffersItsActionWhichStoresTheFlagAndSwapsInTheDriveButton) {
    struct Case {
        std::string vehicle, button, flag, page;
    };
    const std::vector<Case> cases = {
        {"C18", "ShareBtn", "SharedFB"},
        {"C2", "TwitterBtn", "SharedTwitter"},
        {"C12", "YoutubeBtn", "SubYoutube", "https://pages.test/channel"},
        {"C5", "InstaBtn", "FollowInsta", "https://pages.test/follow"},
    };
    for (const Case& c : cases) {
        LevelLayout layout;
        layout.parked = {{c.vehicle, {0, 0, 2.5f}}};
        OpenLevel(layout);
        Frames(2);
        ASSERT_TRUE(Shown("LockPanel")) << c.vehicle;
        EXPECT_EQ(PurchaseChecr::vname.get(), c.vehicle);
        EXPECT_EQ(GateShows(), Strings{c.button});
        ASSERT_TRUE(UI::PressButton(c.button));
        EXPECT_EQ(PlayerPrefs::GetInt(c.flag), 1) << "stored at once, whether or not the player finishes";
        Frames(30);
        EXPECT_EQ(GateShows(), Strings{c.button}) << "swapped one second later";
        Frames(35);
        EXPECT_EQ(GateShows(), Strings{"Drive"}) << c.vehicle;
        EXPECT_EQ(Application::OpenedURLs(), c.page.empty() ? Strings{} : Strings{c.page});
    }
}

TEST_F(GateTest, TurningToALockedVehicleBeforeTheSwapKeepsItsLockPanelAndItCannotBeDriven) {
    LevelLayout layout;
    layout.parked = {{"C18", {0, 0, 2.5f}}, {"C3", {2.5f, 0, 0}}};
    OpenLevel(layout);
    Frames(2);
    ASSERT_EQ(GateShows(), Strings{"ShareBtn"});
    ASSERT_TRUE(UI::PressButton("ShareBtn"));
    Named("Player1")->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    Frames(70);
    EXPECT_EQ(PurchaseChecr::vname.get(), "C3");
    EXPECT_EQ(GateShows(), Strings{"Lockset"}) << "the swap decides for the vehicle faced then";

    Player()->StartDrivePress();  // a press that reached the handler anyway
    EXPECT_TRUE(Named("C3")->activeSelf());
    EXPECT_FALSE(EnterExitCar::obj && EnterExitCar::obj->isPlayerIn);

    Named("Player1")->transform()->SetRotation(Quaternion::Euler(0, 0, 0));
    Frames(2);
    EXPECT_EQ(GateShows(), Strings{"Drive"}) << "the shared vehicle itself is open";
}

TEST_F(GateTest, ASocialPressWithoutNetworkStoresNothing) {
    LevelLayout layout;
    layout.parked = {{"C18", {0, 0, 2.5f}}};
    OpenLevel(layout);
    Application::Device().reachability = NetworkReachability::NotReachable;
    Frames(2);
    ASSERT_TRUE(UI::PressButton("ShareBtn"));
    Frames(70);
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::SharedFB));
    EXPECT_EQ(Toasts(), Strings{"Check Your Internet...!"});
    int errors = 0;
    for (const LogEntry& e : LogBook::Entries()) errors += e.level == LogLevel::Error && e.text == "Check Your Internet...!";
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(GateShows(), Strings{"ShareBtn"});
}
