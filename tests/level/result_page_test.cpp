// The level result page: a finished run, continue and home, the share and rate prompts, the
// discount offer, pause, the double reward and the fail page.
#include <optional>

#include "platform/application.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "result_page_test.h"
#include "runtime/world.h"

namespace {

using namespace engine;
using namespace result_test;
using level_test::Named;
using level_test::Shown;

// A start line around the parked "C1", so the drivable copy starts the stunt run as it appears.
level_test::LevelLayout StuntLevel() {
    // The box is made inside the extra callback, not here, because Open wraps that callback into
    // the registered scene builder and runs it after BuildPage. A reload builds the scene again,
    // so the restarted level gets a start line of its own.
    level_test::LevelLayout layout;
    layout.extra = [] {
        GameObject* line = LevelBuilder::TriggerBox("StartLine", {0, 1, 2.5f}, {8, 3, 8});
        line->AddComponent<EnterStartStunts>();
    };
    return layout;
}

// FinishRun needs the full stunt level. Tests that Open with bare set have no vehicle to drive, so
// they call ShowLCPage or ShowLevelFail on the page directly.
class ResultPageTest : public ResultTest {
protected:
    // Walks up to "C1", drives it and lets it stand: the stunt-end rule opens the result page.
    void FinishRun() {
        // A failed ASSERT in this helper only leaves the helper, and the calling test carries on.
        // The wait stops at the first frame that shows the page, so callers see the entrance
        // tweens before they have moved on, and gives up after 600 frames.
        Frames(2);
        ASSERT_TRUE(UI::PressButton("Drive"));
        for (int i = 0; i < 600 && !Shown("LCPage"); ++i) Frames(1);
        ASSERT_TRUE(Shown("LCPage"));
    }
    // The fallback of -1 tells a counter that was never written from one that holds 0; the fail
    // page test depends on that difference.
    int Count() { return PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt, -1); }
    int Cash() { return PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAvailCash); }
};

// One expected entrance tween. An empty x or y means that axis is not checked: "LikeBtn" gives
// only x = -150, while "UnlockAllBtn" gives only y = -150.
struct Entrance {
    const char* object;
    TweenKind kind;
    float time, delay;
    std::optional<float> x, y;  // the place a slide starts from
};

// The 100 is added after the run has started but before the boot scene loads, so the page finds an
// existing balance. That makes the two texts differ: 800 earned, 100 + 800 = 900 available.
TEST_F(ResultPageTest, FinishedRunAnimatesThePageInPaysOnceAndCountsTheLevel) {
    Open("GRGame", StuntLevel(), false, [] { GameManager::AddCash(100); });
    ASSERT_FALSE(Shown("LCPage"));
    FinishRun();
    EXPECT_TRUE(EnterStartStunts::startedstunts);
    EXPECT_TRUE(LogBook::Contains("CalllllleeeD"));

    const Entrance entrances[] = {
        {"AwesomeImage", TweenKind::Scale, 0.85f, 0.25f, {}, {}},    {"DoubleRewardBtn", TweenKind::Scale, 1.1f, 0.5f, {}, {}},
        {"CashBtn", TweenKind::Scale, 1.1f, 0.5f, {}, {}},           {"NextBtn", TweenKind::Scale, 1.1f, 0.75f, {}, {}},
        {"LikeBtn", TweenKind::Move, 1.2f, 0.95f, -150.0f, {}},      {"LCHomeBtn", TweenKind::Move, 1.2f, 0.95f, -150.0f, {}},
        {"ShopBtn", TweenKind::Move, 1.2f, 0.95f, 1500.0f, {}},      {"FreeCashBtn", TweenKind::Move, 1.2f, 0.95f, 1500.0f, {}},
        {"UnlockAllBtn", TweenKind::Move, 1.2f, 0.95f, {}, -150.0f}, {"MoreGamesBtn", TweenKind::Move, 1.2f, 0.95f, 1500.0f, {}},
    };
    // These checks must come before any more time passes. The shortest delay is 0.25 s, yet the
    // objects must already sit at their starting scale or place, which shows that a "from" tween
    // jumps there at once and does not wait for its delay.
    for (const Entrance& e : entrances) {
        SCOPED_TRACE(e.object);
        GameObject* o = Named(e.object);
        auto tweens = Tween::Running(o);
        // Exactly one tween per object is required before index 0 is read; as an ASSERT it ends
        // the test instead of reading an empty list.
        ASSERT_EQ(tweens.size(), 1u);
        EXPECT_EQ(tweens[0].kind, e.kind);
        EXPECT_TRUE(tweens[0].from);
        EXPECT_FLOAT_EQ(tweens[0].args.time, e.time);
        EXPECT_FLOAT_EQ(tweens[0].args.delay, e.delay);
        EXPECT_EQ(tweens[0].args.ease, EaseType::easeInOutExpo);
        if (e.kind == TweenKind::Scale) {
            EXPECT_EQ(o->transform()->localScale(), Vector3::zero());  // jumped to nothing, grows back
        } else {
            const Vector3 p = o->transform()->position();
            if (e.x) {
                EXPECT_FLOAT_EQ(p.x, *e.x);
            }
            if (e.y) {
                EXPECT_FLOAT_EQ(p.y, *e.y);
            }
            EXPECT_FALSE(tweens[0].args.z.has_value());
        }
    }
    // The middle continue button is not animated.
    EXPECT_EQ(Tween::Count(Named("NextBtnGlow")), 0);

    EXPECT_EQ(UI::TextOf("BonusCash"), "800");
    EXPECT_EQ(UI::TextOf("AvailableCash"), "900");
    EXPECT_EQ(Cash(), 900);
    EXPECT_EQ(Count(), 1);
    EXPECT_FALSE(Shown("MobileControls"));
    EXPECT_FALSE(Shown("BGMusic"));
    ASSERT_TRUE(LevelComplete::playercarsounds);
    EXPECT_EQ(LevelComplete::playercarsounds->name(), "All Audio Sources");
    EXPECT_FALSE(LevelComplete::playercarsounds->activeSelf());

    // The slowest entrances need 0.95 s delay + 1.2 s time = 2.15 s, so after 2.5 s all of them
    // have ended. The objects must then be back where BuildPage put them, for example "LikeBtn" at
    // x = 300 after starting from -150.
    Seconds(2.5);
    EXPECT_EQ(Named("AwesomeImage")->transform()->localScale(), Vector3::one());
    EXPECT_EQ(Named("NextBtn")->transform()->localScale(), Vector3::one());
    EXPECT_EQ(Named("LikeBtn")->transform()->position(), (Vector3{300, -300, 0}));
    EXPECT_EQ(Named("ShopBtn")->transform()->position(), (Vector3{400, 200, 0}));
    EXPECT_EQ(Named("UnlockAllBtn")->transform()->position(), (Vector3{0, -400, 0}));
    // The unlock-all button keeps pulsing: first 1 s after the page, then every 2 s.
    EXPECT_TRUE(Page()->IsInvoking("AnimateUnlockAllVehicles"));

    // Whatever asks again, the level is paid and counted once.
    Page()->ShowLCPage();
    EnterExitCar::obj->CompleteOnMissions();
    Seconds(0.5);
    EXPECT_EQ(Cash(), 900);
    EXPECT_EQ(Count(), 1);
}

TEST_F(ResultPageTest, ContinueReloadsTheLevelAndClearsTheRunFlags) {
    Open("GRGame", StuntLevel());
    FinishRun();
    // Raised by hand so that clearing it can be seen. Both flags are static and would outlive the
    // scene, and they are checked before the next frame runs, so it is the click that clears them
    // and not the start of the new level.
    GameManager::replay = true;
    // Kept only to compare identity after the reload; it is not dereferenced again.
    LevelComplete* first = Page();
    ASSERT_TRUE(UI::PressButton("NextBtn"));
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    EXPECT_FALSE(GameManager::replay);
    Frames(3);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "GRGame");
    ASSERT_NE(Page(), nullptr);
    EXPECT_NE(Page(), first);
    EXPECT_FALSE(Shown("LCPage"));
    EXPECT_EQ(Menu::loadedlevelname.get(), "GRGame");
    EXPECT_EQ(Count(), 1);  // counted by the result page, not by the reload
}

TEST_F(ResultPageTest, HomeFromTheResultPageOrThePausePageReturnsToTheMenuUnfrozen) {
    for (bool fromPause : {false, true}) {
        SCOPED_TRACE(fromPause ? "pause page" : "result page");
        Open("GRGame", StuntLevel());
        if (fromPause) {
            Frames(2);
            ASSERT_TRUE(UI::PressButton("Drive"));
            // Set by hand because this path does not wait for the vehicle to reach the start line.
            // "PauseBtn" is laid out inactive, which is why "Drive" is pressed first.
            EnterStartStunts::startedstunts = true;
            ASSERT_TRUE(UI::PressButton("PauseBtn"));
            EXPECT_TRUE(Shown("PausePage"));
            EXPECT_EQ(Time::timeScale(), 0);
            ASSERT_TRUE(UI::PressButton("PauseHomeBtn"));
        } else {
            FinishRun();
            ASSERT_TRUE(UI::PressButton("LCHomeBtn"));
        }
        EXPECT_FALSE(EnterStartStunts::startedstunts);
        EXPECT_EQ(Time::timeScale(), 1);
        EXPECT_TRUE(Shown("Loading"));
        EXPECT_TRUE(UntilScene("Menu"));
    }
}

TEST_F(ResultPageTest, PauseRetryRestartsTheLevelUnfrozen) {
    Open("GRGame", StuntLevel());
    EnterStartStunts::startedstunts = true;
    // Called directly, since nobody drives in this test and the pause button is still inactive.
    Page()->OnPauseClick();
    ASSERT_EQ(Time::timeScale(), 0);
    LevelComplete* first = Page();
    ASSERT_TRUE(UI::PressButton("PauseRetryBtn"));
    EXPECT_EQ(Time::timeScale(), 1);
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    Frames(3);
    EXPECT_NE(Page(), first);
}

// One row of settings and the popups expected for them. The level lists are matched against the
// completed level count, which is 1 in each row: {1, 5} and {3, 1} match, {2} does not.
struct PromptCase {
    const char* name;
    std::vector<std::int32_t> shareLevels;
    bool rateEnabled;
    std::vector<std::int32_t> rateLevels;
    bool rated;
    bool sharePopup, ratePopup;
};

TEST_F(ResultPageTest, ContinuePromptsByTheCompletedLevelCount) {
    const PromptCase cases[] = {
        {"share due", {1, 5}, false, {1}, false, true, false},
        {"share and rate due", {1}, true, {1}, false, true, true},
        {"rate due", {}, true, {3, 1}, false, false, true},
        {"rate due but rated", {}, true, {1}, true, false, false},
        {"rate listed but disabled", {}, false, {1}, false, false, false},
        {"other levels", {2}, true, {2}, false, false, false},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data folder keeps the stored count from carrying over, so each row completes its
        // first level.
        NewCase();
        Open("GRGame", {}, true);
        // Config puts a new BaseData on the live handler, so it has to come after Open has booted
        // the services and before the continue button reads the lists.
        BaseData& config = Config();
        config.SharePopUp.levelNumbers = c.shareLevels;
        config.SharePopUp.message = "Share your stunts!";
        config.RatePopUp.isEnabled = c.rateEnabled;
        config.RatePopUp.levelNumbers = c.rateLevels;
        GameDataHandler::Instance->GameData->isRated = c.rated;
        Page()->ShowLCPage();  // first completed level of a fresh install: count 1
        LevelComplete* page = Page();

        ASSERT_TRUE(UI::PressButton("NextBtn"));
        // With nothing due there is no wait: the level reloads within two frames, and the popup
        // steps below do not apply.
        if (!c.sharePopup && !c.ratePopup) {
            Frames(2);
            EXPECT_NE(Page(), page) << "continued at once";
            continue;
        }
        // 2.9 s and then 0.2 s more bracket the 3 s delay: nothing may show at 2.9 s, and the due
        // popups must show by 3.1 s.
        Seconds(2.9);
        EXPECT_EQ(Page(), page);
        EXPECT_FALSE(Shown("SharePopUp"));
        EXPECT_FALSE(Shown("RatePopUp"));
        Seconds(0.2);
        EXPECT_EQ(Shown("SharePopUp"), c.sharePopup);
        EXPECT_EQ(Shown("RatePopUp"), c.ratePopup);
        if (c.sharePopup) {
            EXPECT_EQ(UI::TextOf("ShareText"), "Share your stunts!");
        }
        Seconds(3);
        EXPECT_EQ(Page(), page) << "the popups wait for the player";

        // When both popups are up, only the share button is pressed, and it must close the rate
        // popup too.
        ASSERT_TRUE(UI::PressButton(c.sharePopup ? "SharePopUpShareBtn" : "RatePopUpRateBtn"));
        EXPECT_FALSE(Shown("SharePopUp"));
        EXPECT_FALSE(Shown("RatePopUp"));
        Frames(2);
        EXPECT_NE(Page(), page) << "closing a popup continues";
    }
}

TEST_F(ResultPageTest, ShareOnThePopupSharesToFacebook) {
    Open("GRGame", {}, true);
    // Connection and installed app are both set before the press. The shared text comes from
    // Share.FacebookShare, not from the message shown on the popup.
    PluginManager::isInternetAvailable = true;
    Application::Device().installedPackages = {"com.facebook.katana"};
    BaseData& config = Config();
    config.SharePopUp.levelNumbers = {1};
    config.Share.FacebookShare = "Look at my jump";
    Page()->ShowLCPage();
    ASSERT_TRUE(UI::PressButton("NextBtn"));
    Seconds(3.1);
    ASSERT_TRUE(UI::PressButton("SharePopUpShareBtn"));
    device_->Flush();
    const auto shares = device_->Texts(sandbox::DeviceEventKind::ShareSheet);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0], "com.facebook.katana: Look at my jump");
}

TEST_F(ResultPageTest, WithoutTheServiceHubNoShareIsScheduledButRateAndContinueWork) {
    Open("GRGame", {}, true);
    Page()->ShowLCPage();
    // BuildServices puts all the handlers on this one object, so destroying it removes the
    // configuration and the game data as well. The frame below lets the removal take effect before
    // it is asserted.
    GameObject::Destroy(PluginManager::Instance->gameObject());
    // The configuration stays loaded on a holder of its own.
    GameObject* holder = GameObject::Create("Config");
    holder->AddComponent<ServerDataHandler>();
    Frames(1);
    ASSERT_FALSE(PluginManager::Instance);
    ServerDataHandler::Instance->BaseData = BaseData{};
    ServerDataHandler::Instance->BaseData->SharePopUp.levelNumbers = {1};
    LevelComplete* page = Page();
    // A share is due at level 1, yet the page must be replaced within two frames and not after the
    // 3 s popup delay.
    ASSERT_TRUE(UI::PressButton("NextBtn"));
    Frames(2);
    EXPECT_NE(Page(), page);
}

TEST_F(ResultPageTest, DiscountOfferAtTheFirstAndSeventhLevelStartOfTheRun) {
    Open("GRGame", {}, true);
    // Reading with -1 as fallback shows that both keys exist with value 0 once the level has
    // started.
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::UnlockAll, -1), 0);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::Discount, -1), 0);
    std::vector<int> offered;
    for (int start = 1; start <= 8; ++start) {
        if (start > 1) {
            Page()->pauseRetry();
            Frames(2);
        }
        // 1.2 s and then 1.35 s bracket the offer's delay of 1.3 s. Each pauseRetry reloads the
        // level and so counts as another start.
        Seconds(1.2);
        EXPECT_FALSE(Shown("DiscountPopUp")) << "start " << start;
        Seconds(0.15);
        if (Shown("DiscountPopUp")) offered.push_back(start);
    }
    EXPECT_EQ(offered, (std::vector<int>{1, 7}));
    // The counter reads 14 after eight starts, so it is not a plain number of starts.
    EXPECT_EQ(LevelComplete::DiscountCount.get(), 14);
}

TEST_F(ResultPageTest, NoDiscountOfferOnceEitherPackIsBought) {
    for (const auto key : {PrefKeys::UnlockAll, PrefKeys::Discount}) {
        NewCase();
        // The key is set before the boot, so the level start already finds it. NewCase keeps the
        // first key out of the second pass, which proves that either one alone stops the offer; 2
        // s is well past its 1.3 s delay.
        Open("GRGame", {}, true, [key] { PlayerPrefs::SetInt(key, 1); });
        Seconds(2);
        EXPECT_FALSE(Shown("DiscountPopUp")) << key;
    }
}

TEST_F(ResultPageTest, PauseFreezesTimedCallsUntilItCloses) {
    Open("GRGame", {}, true);
    ASSERT_TRUE(Shown("Loading"));
    Page()->OnPauseClick();
    EXPECT_TRUE(Shown("PausePage"));
    EXPECT_EQ(Time::timeScale(), 0);
    // Frames go on for 5 s, but at time scale 0 neither call comes due. After closing, 1.5 s
    // covers the longer wait of 1.3 s, so the calls were held back and not dropped.
    Seconds(5);
    EXPECT_TRUE(Shown("Loading"));         // due 1 s after the start
    EXPECT_FALSE(Shown("DiscountPopUp"));  // due 1.3 s after the start
    Page()->OnPauseClick();                // the same button closes it
    EXPECT_FALSE(Shown("PausePage"));
    EXPECT_EQ(Time::timeScale(), 1);
    Seconds(1.5);
    EXPECT_FALSE(Shown("Loading"));
    EXPECT_TRUE(Shown("DiscountPopUp"));

    Page()->OnPauseClick();
    ASSERT_TRUE(UI::PressButton("ResumeBtn"));
    EXPECT_EQ(Time::timeScale(), 1);
    EXPECT_FALSE(Shown("PausePage"));
}

TEST_F(ResultPageTest, DoubleRewardOncePerPageAndTheCashTextFollowsTheFocus) {
    Open("GRGame", {}, true);
    Page()->ShowLCPage();
    ASSERT_EQ(Cash(), 800);
    ASSERT_TRUE(UI::PressButton("DoubleRewardBtn"));
    EXPECT_TRUE(Page()->_isplayeed);
    EXPECT_EQ(Toasts(), (std::vector<std::string>{"Network Not Available"}));

    // The video takes the focus; while it plays the dispatcher credits the level's cash again.
    world().SetApplicationFocus(false);
    Frames(1);
    EXPECT_FALSE(Page()->doublereward->interactable);
    // The test plays the dispatcher's part here. The credit lands before the focus returns, so the
    // later refresh has 800 + 800 = 1600 to show.
    GameManager::AddCash(Page()->earnedStuntCash);
    world().SetApplicationFocus(true);
    Frames(1);
    EXPECT_FALSE(Page()->doublereward->interactable);
    // The text is still old 0.4 s after the focus returns and new by 0.6 s, so the refresh is
    // delayed. The button stays disabled throughout, and the last press must fail.
    Seconds(0.4);
    EXPECT_EQ(UI::TextOf("AvailableCash"), "800");
    Seconds(0.2);
    EXPECT_EQ(UI::TextOf("AvailableCash"), "1600");
    EXPECT_FALSE(UI::PressButton("DoubleRewardBtn"));
}

// Whichever page comes first decides the level. The first half fails and then asks for the reward,
// which leaves cash at 0 and the counter unwritten; the second half finishes first, so the fail
// page stays hidden and the 800 is kept.
TEST_F(ResultPageTest, FailPageLeavesRewardAndCounterAndEndsTheLevelForGood) {
    Open("GRGame", {}, true);
    Page()->ShowLevelFail();
    EXPECT_TRUE(Shown("LevelFailBg"));
    EXPECT_EQ(Time::timeScale(), 1);
    Page()->ShowLevelFail();  // every fail volume entry asks again
    EXPECT_TRUE(Shown("LevelFailBg"));
    // A vehicle that fell out and then comes to rest is not paid.
    Page()->ShowLCPage();
    EXPECT_FALSE(Shown("LCPage"));
    EXPECT_EQ(Cash(), 0);
    EXPECT_EQ(Count(), -1);

    NewCase();
    Open("GRGame", {}, true);
    Page()->ShowLCPage();
    Page()->ShowLevelFail();  // coasting into a fail volume after the run ended
    EXPECT_FALSE(Shown("LevelFailBg"));
    EXPECT_TRUE(Shown("LCPage"));
    EXPECT_EQ(Cash(), 800);
}

}  // namespace
