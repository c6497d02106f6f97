/*
 * Drives the menu scene the way a player does, by pressing buttons by name and letting frames run,
 * and checks what is shown, stored, played, animated and paid. The fixture installs a device
 * library that records toasts, starts a run with a fixed clock, and loads the menu from a start-up
 * scene whose services survive the load. The daily bonus stands in front of the rest: while its
 * popup is open the intro waits. Tests therefore claim the bonus first, or store one already taken
 * before the menu opens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/scenes/menu_scene.h"
#include "content/scenes/registry.h"
#include "menus/menu.h"
#include "platform/audio.h"
#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "progress/daily_bonus_manager.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "sandbox/native_library.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "social/language_handler.h"
#include "social/text_reader.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {

// Each run's clock starts here and stored bonus times are derived from it, so the day a bonus
// falls on does not depend on when the tests run.
const DateTime kNow = *DateTime::Make(2024, 6, 1, 18, 30, 0);

using testing_support::Named;
using testing_support::Shown;

// The menu scene as a player reaches it: after a start-up scene whose service object (the hub
// and the native bridge) stays alive across loads.
class MenuScene : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        content::RegisterScenes();
        // The mode buttons load these scenes, so the names must be registered. A scene the content
        // already supplies is kept; otherwise an empty one takes the name.
        for (const char* level : {"GRGame", "GRGame_TaskMode", "Avatar1"})
            if (!SceneManager::IsRegistered(level)) SceneRegistry::Register(level, 60, [] {});
        // The fixture shares ownership of the library, so a test can read the recorded events
        // while the game uses it. It is installed before any run starts, because the services are
        // built inside the run.
        device_ = std::make_shared<sandbox::NativeSupportLibrary>();
        sandbox::InstallNativeLibrary(device_);
    }
    void TearDown() override {
        // The base tear-down goes first, so the library is still installed while the run is being
        // closed.
        RunTest::TearDown();
        sandbox::InstallNativeLibrary(nullptr);
    }
    static void BuildServices() {
        GameObject* services = GameObject::Create("PluginManager");
        services->AddComponent<PluginManager>();
        services->AddComponent<QuorinLibHandler_Quorin>();
        // Without this the services would go away with the start-up scene when the menu loads.
        GameObject::DontDestroyOnLoad(services);
    }
    RunOptions Options() {
        RunOptions o;
        o.clock = kNow;
        o.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
        return o;
    }
    // Opens the menu; `before` runs in the start-up scene (e.g. to store earlier progress).
    void OpenMenu(std::function<void()> before = {}) {
        StartRun(
            [before] {
                // An empty std::function throws when called, and the default argument is one.
                // Progress is stored ahead of the services, so they and the menu find it in place.
                if (before) before();
                BuildServices();
            },
            Options());
        Frames(1);
        SceneManager::LoadScene("Menu");
        Frames(2);  // the load ends the first frame; the menu starts in the next
        ASSERT_EQ(SceneManager::GetActiveScene().name, "Menu");
    }
    // Waits for the first day's claim button and takes the bonus.
    void TakeFirstBonus() {
        // 40 frames of 0.0125 s are the half second after which the claim button appears; a press
        // before that would find it hidden.
        Frames(40, 0.0125);
        ASSERT_TRUE(UI::PressButton("ClaimDay1"));
    }
    std::vector<std::string> Toasts() {
        // Events may still be on their way to the library, so they are flushed before the texts
        // are read.
        device_->Flush();
        return device_->Texts(sandbox::DeviceEventKind::Toast);
    }
    std::shared_ptr<sandbox::NativeSupportLibrary> device_;
};

TEST_F(MenuScene, FirstStartCreatesFlagsTurnsSoundOnAndOffersDayOne) {
    OpenMenu();
    for (auto flag : {PrefKeys::SharedFB, PrefKeys::SharedTwitter, PrefKeys::FollowInsta, PrefKeys::SubYoutube}) {
        EXPECT_TRUE(PlayerPrefs::HasKey(flag)) << flag;
        // The fallback of -1 tells a stored 0 from a missing key.
        EXPECT_EQ(PlayerPrefs::GetInt(flag, -1), 0) << flag;
    }
    EXPECT_EQ(Menu::audiovol, 1);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
    EXPECT_EQ(UI::TextOf("SoundText"), "");  // hidden with the settings page
    // Read from the component, because TextOf gives an empty string for a hidden text.
    EXPECT_EQ(Named("SoundText")->GetComponent<Text>()->text, "SOUND-ON");
    EXPECT_EQ(Named("SoundButton")->GetComponent<Image>()->sprite->name, "SoundOn");

    // The popup is open with day 1; the intro waits, the language button is away.
    EXPECT_TRUE(Shown("DailyBonusPopup"));
    EXPECT_FALSE(Shown("LanguageDropDown"));
    EXPECT_EQ(DailyBonusManager::obj->day, 1);
    // No tween on the title yet means that the intro has not begun.
    EXPECT_EQ(Tween::Count(Named("Title")), 0);
    EXPECT_FALSE(Shown("ClaimDay1"));
    Frames(40, 0.0125);  // half a second
    EXPECT_TRUE(Shown("ClaimDay1"));
    EXPECT_FALSE(Shown("ClaimDay2"));

    ASSERT_TRUE(UI::PressButton("ClaimDay1"));
    // The amounts are indexed from zero, so day 1 pays entry 0.
    EXPECT_EQ(GameManager::GetAvailableCash(), content::kDailyCoins[0]);
    EXPECT_EQ(Toasts(), std::vector<std::string>{std::to_string(content::kDailyCoins[0]) + " Cash Added Successfully"});
    EXPECT_FALSE(Shown("DailyBonusPopup"));
    EXPECT_TRUE(Shown("LanguageDropDown"));
    EXPECT_FALSE(DailyBonusManager::obj->dailyBonusON);
    EXPECT_GT(Tween::Count(Named("Title")), 0);  // the intro runs after the claim
}

TEST_F(MenuScene, ClaimPaysTheAmountOfTheDay) {
    struct Case {
        const char* name;
        // The day offered is the stored one plus one: stored 1 gives day 2 and entry 1. Stored 8
        // gives day 9, which is past the table's seven days and pays entry 6, the last.
        std::optional<int> storedDay;  // the last bonus day, a day and more ago
        std::optional<int> forceDay;   // the manager's day as the claim finds it
        int paid;
    };
    const std::vector<Case> cases = {
        {"day 2", 1, std::nullopt, content::kDailyCoins[1]},
        {"day 7", 6, std::nullopt, content::kDailyCoins[6]},
        {"day 9 pays the seventh amount", 8, std::nullopt, content::kDailyCoins[6]},
        {"claimed before the highlight, day 10", 9, std::nullopt, content::kDailyCoins[6]},
        {"day 0 pays nothing", std::nullopt, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options = Options();
        // Each case gets its own data directory; in a shared one the cash and bonus day of the
        // case before would carry over.
        options.dataDir = dataDir() + "/case" + std::to_string(n++);
        const auto storedDay = c.storedDay;
        StartRun(
            [storedDay] {
                if (storedDay) {
                    PlayerPrefs::SetInt(PrefKeys::CurrentDay, *storedDay);
                    // Two days back on the run's clock, so a new bonus is due.
                    PlayerPrefs::SetString(PrefKeys::CurrentTime, kNow.AddDays(-2).ToString());
                }
                BuildServices();
            },
            options);
        Frames(1);
        SceneManager::LoadScene("Menu");
        Frames(2);
        // One library serves all cases, so earlier toasts have to be dropped before counting.
        device_->ClearEvents();
        // With nothing stored the manager would offer day 1; the last case overrides that with 0
        // to reach the branch that pays nothing.
        if (c.forceDay) DailyBonusManager::obj->day = *c.forceDay;
        // Called directly because the button is still hidden at this point, before the half second
        // is over.
        Menu::obj->ClaimButtonClick();
        EXPECT_EQ(GameManager::GetAvailableCash(), c.paid);
        EXPECT_EQ(Toasts().size(), c.paid > 0 ? 1u : 0u);
        // The popup closes and the intro starts in every case, even when nothing was paid.
        EXPECT_FALSE(Shown("DailyBonusPopup"));
        EXPECT_GT(Tween::Count(Named("Title")), 0);
    }
}

TEST_F(MenuScene, SoundSwitchTwiceReturnsToOn) {
    OpenMenu();
    TakeFirstBonus();
    ASSERT_TRUE(UI::PressButton("SettingsButton"));
    EXPECT_TRUE(Shown("SettingsPage"));
    EXPECT_FALSE(Shown("MainPage"));
    EXPECT_EQ(UI::TextOf("SoundText"), "SOUND-ON");

    ASSERT_TRUE(UI::PressButton("SoundButton"));
    EXPECT_EQ(UI::TextOf("SoundText"), "SOUND-OFF");
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f);
    EXPECT_EQ(Named("SoundButton")->GetComponent<Image>()->sprite->name, "SoundOff");
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAudioSet, -1), 0);

    ASSERT_TRUE(UI::PressButton("SoundButton"));
    EXPECT_EQ(UI::TextOf("SoundText"), "SOUND-ON");
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAudioSet, -1), 1);

    // The choice is kept for the next start.
    StartRun({}, Options());
    // The presses above ended on 1, which is also what a first start gets. Storing 0 before the
    // menu boots shows that the value is really read.
    PlayerPrefs::SetInt(PrefKeys::GorvexVuzeAudioSet, 0);
    run().Boot("Menu");
    EXPECT_EQ(Menu::audiovol, 0);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.0f);
}

TEST_F(MenuScene, HomeWithTheThemePanelHiddenKeepsItHiddenAndShowsTheMoreGamesCorner) {
    OpenMenu();
    TakeFirstBonus();
    ASSERT_TRUE(UI::PressButton("SettingsButton"));
    EXPECT_FALSE(Shown("MoreGamesPopup"));
    EXPECT_FALSE(Shown("LanguageDropDown"));
    ASSERT_TRUE(UI::PressButton("SettingsHomeButton"));
    // The panel was hidden when the settings opened, and going home must not bring it up.
    EXPECT_FALSE(Shown("ThemeSelection"));
    EXPECT_TRUE(Shown("MoreGamesPopup"));
    EXPECT_TRUE(Shown("MainPage"));
    EXPECT_TRUE(Shown("LanguageDropDown"));
    EXPECT_FALSE(Shown("SettingsPage"));

    // Store and help open over the menu and close with their home buttons.
    ASSERT_TRUE(UI::PressButton("StoreButton"));
    EXPECT_TRUE(Shown("StorePage"));
    EXPECT_TRUE(Shown("StoreBackdrop"));
    EXPECT_FALSE(Shown("MainPage"));
    EXPECT_FALSE(Shown("MoreGamesPopup"));
    // The page opens with a scale animation; at(0) throws if no tween is running, which fails the
    // test.
    EXPECT_EQ(Tween::Running(Named("StorePage")).at(0).kind, TweenKind::Scale);
    EXPECT_EQ(UI::TextOf("NoAdsPrice"), "BUY");  // no store catalogue yet: the authored label stays
    ASSERT_TRUE(UI::PressButton("StoreHomeButton"));
    EXPECT_FALSE(Shown("StorePage"));
    EXPECT_FALSE(Shown("StoreBackdrop"));
    ASSERT_TRUE(UI::PressButton("HelpButton"));
    EXPECT_TRUE(Shown("HelpPage"));
    EXPECT_TRUE(Shown("HelpBackdrop"));
    ASSERT_TRUE(UI::PressButton("HelpHomeButton"));
    EXPECT_FALSE(Shown("HelpPage"));
    EXPECT_TRUE(Shown("MainPage"));
}

TEST_F(MenuScene, IntroAndCameraFlyOverAsTheyRun) {
    // A bonus taken an hour ago: no popup, the intro runs at once.
    OpenMenu([] {
        // A bonus stored at the run's own time is less than a day old, so no new one is offered
        // and the popup stays away.
        PlayerPrefs::SetInt(PrefKeys::CurrentDay, 1);
        PlayerPrefs::SetString(PrefKeys::CurrentTime, kNow.ToString());
    });
    GameObject* store = Named("StoreButton");
    GameObject* settings = Named("SettingsButton");
    GameObject* title = Named("Title");
    // From-tweens jump at once: the store button sits high above, settings below the screen.
    EXPECT_FLOAT_EQ(store->transform()->position().y, 1000.0f);
    EXPECT_FLOAT_EQ(settings->transform()->position().y, -100.0f);
    // The title starts flat in x and y and grows from there; its z scale is left at 1.
    EXPECT_EQ(title->transform()->localScale(), (Vector3{0, 0, 1}));

    // Gives the first running tween of a kind, or nothing. The description is copied out, so it
    // can still be read after the tween has moved on.
    auto find = [](GameObject* o, TweenKind kind) -> std::optional<TweenInfo> {
        for (const auto& t : Tween::Running(o))
            if (t.kind == kind) return t;
        return std::nullopt;
    };
    auto titleScale = find(title, TweenKind::Scale);
    ASSERT_TRUE(titleScale);
    EXPECT_FLOAT_EQ(titleScale->args.delay, 0.5f);
    EXPECT_EQ(titleScale->args.ease, EaseType::easeInOutBounce);
    auto storeMove = find(store, TweenKind::Move);
    ASSERT_TRUE(storeMove);
    EXPECT_FLOAT_EQ(storeMove->args.delay, 1.7f);
    EXPECT_EQ(storeMove->args.ease, EaseType::easeOutBack);

    // Enough for the store button, whose move does not even begin until 1.7 s.
    Frames(150, 0.02);  // 3 s: every intro tween has landed
    EXPECT_EQ(title->transform()->localScale(), Vector3::one());
    EXPECT_FLOAT_EQ(store->transform()->position().y, 650.0f);
    EXPECT_FLOAT_EQ(settings->transform()->position().y, 70.0f);

    // The blinkers: looping punches on play and more games.
    Frames(5, 0.02);
    auto blink = find(Named("PlayButton"), TweenKind::PunchScale);
    ASSERT_TRUE(blink);
    EXPECT_EQ(blink->args.loop, LoopType::loop);
    EXPECT_FLOAT_EQ(blink->args.time, 2.0f);
    EXPECT_FLOAT_EQ(blink->args.delay, 1.5f);
    EXPECT_TRUE(find(Named("MoreGamesButton"), TweenKind::PunchScale));

    // The fly-over ends on the last move (z) and the last turn (y -137), about 16 s in.
    Frames(700, 0.02);
    GameObject* cam = Named("Main Camera");
    EXPECT_EQ(Tween::Count(cam), 0);
    EXPECT_FLOAT_EQ(cam->transform()->position().z, 482.0f);
    // The angle is reported between 0 and 360, so a turn to -137 reads as 223.
    EXPECT_NEAR(cam->transform()->eulerAngles().y, 360.0f - 137.0f, 0.01f);
}

TEST_F(MenuScene, ModeButtonsLoadTheirScenes) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> paths = {
        {{"PlayButton", "StuntModeButton"}, "GRGame"},
        {{"PlayButton", "MissionModeButton"}, "GRGame_TaskMode"},
        {{"PlayButton", "ThemesButton", "CityThemeButton"}, "GRGame"},
        {{"PlayButton", "ThemesButton", "AvatarThemeButton"}, "Avatar1"},
    };
    for (const auto& [presses, scene] : paths) {
        SCOPED_TRACE(scene + " via " + presses.back());
        // Each path needs a fresh menu, because the one before ended in another scene. The stored
        // bonus keeps the popup from getting in the way.
        OpenMenu([] {
            PlayerPrefs::SetInt(PrefKeys::CurrentDay, 1);
            PlayerPrefs::SetString(PrefKeys::CurrentTime, kNow.ToString());
        });
        for (const auto& button : presses) {
            ASSERT_TRUE(UI::PressButton(button)) << button;
            if (button == "PlayButton") {
                EXPECT_TRUE(Shown("ModeSelection"));
                EXPECT_FALSE(Shown("LanguageDropDown"));
                EXPECT_FALSE(Shown("MoreGamesPopup"));
            }
        }
        // The loading page is up as soon as the button is pressed, while the scene itself changes
        // at the end of the next frame.
        EXPECT_TRUE(Shown("Loading"));
        Frames(1);
        EXPECT_EQ(SceneManager::GetActiveScene().name, scene);
    }
}

TEST_F(MenuScene, EveryTextFollowsTheLanguageAndEveryButtonHasItsOwnName) {
    OpenMenu();
    // Reads the table the game uses, in binary mode so that line ends reach the reader unchanged.
    std::ifstream in(std::string(STUNTLINE_CONTENT_DIR) + "/resources/MultiLanguageData.tsv", std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Localization::TextReader reader;
    reader.ReadText(table);

    // Texts the menu or the hub write themselves: the sound state, prices and amounts.
    const std::set<std::string> written = {"SoundText", "NoAdsPrice", "UnlockAllPrice", "Day1Amount", "Day2Amount", "Day3Amount",
                                           "Day4Amount", "Day5Amount", "Day6Amount", "Day7Amount",
                                           // the subscription page's tier and plan texts
                                           "MembershipType", "Benefit1", "Benefit2", "Benefit3", "BenefitCar1", "BenefitCar2",
                                           "Price", "Name", "Description"};
    std::set<std::string> buttons;
    int texts = 0;
    // Walks the whole canvas with a stack of its own. Hidden pages are included, as the walk
    // follows children and does not ask whether they are active.
    std::vector<GameObject*> stack = {Named("Canvas")};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        for (Transform* child : o->transform()->children()) stack.push_back(child->gameObject());
        if (o->GetComponent<Button>()) {
            // Buttons are pressed by name, so two with the same name could not be told apart.
            // insert() reports false for a name already seen.
            EXPECT_TRUE(buttons.insert(o->name()).second) << "two buttons named " << o->name();
        }
        if (!o->GetComponent<Text>()) continue;
        ++texts;
        auto* observer = o->GetComponent<UITextObserver>();
        if (written.count(o->name())) {
            // An observer here would overwrite what the code writes, so these texts must not have
            // one.
            EXPECT_EQ(observer, nullptr) << o->name();
            continue;
        }
        // ASSERT, because the loop below reads the observer's key.
        ASSERT_NE(observer, nullptr) << o->name();
        for (const auto& language : reader.allLanguages)
            EXPECT_FALSE(language.ValueOfKey(observer->key).empty()) << o->name() << " " << language.name;
    }
    // Shows that the walk really found the pages; with no texts visited the checks above would
    // pass unnoticed.
    EXPECT_GT(texts, 30);

    // The drop-down offers exactly the table's languages, and choosing one switches every text.
    auto* dropdown = Named("LanguageDropDown")->GetComponent<Dropdown>();
    // The sizes have to match before the loop below indexes both lists with the same number.
    ASSERT_EQ(dropdown->options.size(), reader.allLanguages.size());
    for (std::size_t i = 0; i < dropdown->options.size(); ++i) {
        std::string lower = dropdown->options[i].text;
        // The table's names are in lower case, so the labels are lowered before comparing.
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower, reader.allLanguages[i].name);
    }
    // The popup has to be out of the way before the main page's texts can be checked.
    TakeFirstBonus();
    EXPECT_EQ(UI::TextOf("PlayButton"), "PLAY");
    ASSERT_TRUE(dropdown->Select(2));
    EXPECT_EQ(UI::TextOf("PlayButton"), reader.allLanguages[2].ValueOfKey("Play"));
    UI::PressButton("HelpButton");  // a page shown after the switch opens in the new language
    // This title was hidden when the language changed, so it has to pick up the new language when
    // its page is shown.
    EXPECT_EQ(UI::TextOf("HelpTitle"), reader.allLanguages[2].ValueOfKey("HelpTitle"));
}

TEST_F(MenuScene, ShareGoesThroughTheHub) {
    OpenMenu();
    TakeFirstBonus();
    // Drops the toast of the claim, so that the list below holds just what sharing caused.
    device_->ClearEvents();
    ASSERT_TRUE(UI::PressButton("ShareButton"));
    // Started offline: the bridge refuses the share with its own toast.
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Internet Not Available"});
}

}  // namespace
