/*
 * Checks the page switcher, the popup's staggered pop-in and the pulsing button in small scenes
 * built from code. Each test hands a builder to StartRun, calls the component or lets frames pass,
 * then reads back which objects are active or which tweens run. The page request is held in the
 * static UIManager::defaultpage, which is why it can outlive the scene that set it. Visibility
 * checks rely on GameObject::Find skipping inactive objects, while FindAllByName is used where the
 * object may be hidden.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "menus/button_anim_punch.h"
#include "menus/modes_pop_up.h"
#include "menus/ui_manager.h"
#include "platform/object.h"
#include "platform/tween.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {

// The order matters twice: BuildPageSwitcher assigns the fields by index, so pages[1] has to be
// SelectLevel, and ShownPages reports names in this order.
constexpr std::array<const char*, 6> kPages = {"Menu", "SelectLevel", "Upgrade", "Settings", "CoinPurchases", "Store"};

// A page switcher with every page and overlay; the pages start shown, the overlays hidden.
void BuildPageSwitcher() {
    auto* ui = GameObject::Create("UI")->AddComponent<UIManager>();
    std::vector<GameObject*> pages;
    for (const char* name : kPages) pages.push_back(GameObject::Create(std::string(name) + "Page"));
    ui->Menu = pages[0];
    ui->SelectLevel = pages[1];
    ui->Upgrade = pages[2];
    ui->Settings = pages[3];
    ui->CoinPurchases = pages[4];
    ui->Store = pages[5];
    auto overlay = [](const char* name) {
        GameObject* o = GameObject::Create(name);
        o->SetActive(false);
        return o;
    };
    ui->LevelFail = overlay("FailOverlay");
    ui->LevelComplete = overlay("CompleteOverlay");
    ui->Pause = overlay("PauseOverlay");
}

// Tells shown from hidden by whether Find returns the page, so a hidden page simply drops out of
// the list.
std::vector<std::string> ShownPages() {
    std::vector<std::string> shown;
    for (const char* name : kPages)
        if (GameObject::Find(std::string(name) + "Page")) shown.push_back(name);
    return shown;
}

using PageSwitcher = RunTest;

TEST_F(PageSwitcher, EachPageHidesTheOthersAndOverlaysStayAsTheyAre) {
    StartRun(BuildPageSwitcher);
    UIManager& ui = *UIManager::obj;
    // All six pages are active at this point, so one call has to hide the other five.
    ui.ShowStore();
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"Store"});
    ui.ShowUpgrade();
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"Upgrade"});

    ui.ShowPause();
    ui.ShowComplete();
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"Upgrade"});
    ui.ShowSettings();
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"Settings"});
    // Pause and complete were opened above and survive the page change; the fail overlay was never
    // opened, so Find still misses it.
    EXPECT_NE(GameObject::Find("PauseOverlay"), nullptr);
    EXPECT_NE(GameObject::Find("CompleteOverlay"), nullptr);
    EXPECT_EQ(GameObject::Find("FailOverlay"), nullptr);
    ui.ShowBackPage();
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"Settings"});
}

TEST_F(PageSwitcher, LevelsRequestOutlivesASceneLoadAndOnlySomePagesClearIt) {
    StartRun(BuildPageSwitcher);
    UIManager::defaultpage = std::string("levels");
    UIManager::obj->ShowUpgrade();
    UIManager::obj->ShowCoinPurchases();
    UIManager::obj->ShowStore();
    EXPECT_EQ(UIManager::defaultpage.get(), "levels");

    SceneManager::LoadScene("Test");  // the next page switcher opens the level list on waking
    Frames(1);
    EXPECT_EQ(ShownPages(), std::vector<std::string>{"SelectLevel"});
    EXPECT_EQ(UIManager::defaultpage.get(), "");

    // The request is set again in each round because the call before it has just cleared it.
    for (auto show : {&UIManager::ShowMenu, &UIManager::ShowLevels, &UIManager::ShowSettings}) {
        UIManager::defaultpage = std::string("levels");
        (UIManager::obj.get()->*show)();
        EXPECT_EQ(UIManager::defaultpage.get(), "");
    }
}

// A popup with three entries of different sizes.
void BuildPopup() {
    GameObject* popup = GameObject::Create("Popup");
    // Hidden before the component and its entries are added, so the pop-in waits until a test
    // activates the popup with the list already filled.
    popup->SetActive(false);
    auto* modes = popup->AddComponent<ModesPopUp>();
    for (int i = 0; i < 3; ++i) {
        GameObject* entry = GameObject::Create("Entry" + std::to_string(i), popup->transform());
        // Scales 1, 2 and 3 differ so that an entry brought back to the wrong size is noticed.
        const float s = 1.0f + static_cast<float>(i);
        entry->transform()->SetLocalScale({s, s, s});
        modes->anims.push_back(entry);
    }
}

GameObject* Entry(int i) { return GameObject::FindAllByName("Entry" + std::to_string(i)).front(); }

// Has to run right after the popup is activated, before a frame moves the tweens. Each entry must
// sit at zero with exactly one tween, delayed by 0, 0.1 and 0.2 s; a second tween would mean an
// earlier pop-in was left running beside the new one.
void ExpectStaggeredPopIn() {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        GameObject* entry = Entry(i);
        EXPECT_EQ(entry->transform()->localScale(), Vector3::zero());
        auto running = Tween::Running(entry);
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0].kind, TweenKind::Scale);
        EXPECT_TRUE(running[0].from);
        EXPECT_FLOAT_EQ(running[0].args.delay, 0.1f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(running[0].args.time, 0.5f);
        EXPECT_EQ(running[0].args.ease, EaseType::easeOutBack);
    }
}

using Popup = RunTest;

TEST_F(Popup, ShowingAgainReplaysTheStaggeredPopInFromTheStart) {
    StartRun(BuildPopup);
    GameObject* popup = GameObject::FindAllByName("Popup").front();
    popup->SetActive(true);
    ExpectStaggeredPopIn();
    Frames(12);  // 0.2 s: the first entry is growing, the last still waits

    // Hidden halfway, then shown again: the same pop-in once more, not the rest of the old one.
    popup->SetActive(false);
    popup->SetActive(true);
    ExpectStaggeredPopIn();
    Frames(6);  // 0.1 s: only the first entry has begun
    EXPECT_GT(Entry(0)->transform()->localScale().x, 0.0f);
    EXPECT_EQ(Entry(2)->transform()->localScale(), Vector3::zero());

    // The last entry ends at 0.2 + 0.5 = 0.7 s, and 66 frames since the second showing are 1.1 s.
    // Full sizes here prove that the replay aimed at the original scales and not at the half-grown
    // ones it interrupted.
    Frames(60);
    for (int i = 0; i < 3; ++i) {
        const float s = 1.0f + static_cast<float>(i);
        EXPECT_EQ(Entry(i)->transform()->localScale(), (Vector3{s, s, s})) << i;
        EXPECT_EQ(Tween::Count(Entry(i)), 0) << i;
    }
}

using Pulse = RunTest;

TEST_F(Pulse, PunchesEveryHalfSecondFromEightTenthsOnWithoutDrifting) {
    StartRun([] { GameObject::Create("Pulsing")->AddComponent<ButtonAnimPunch>(); });
    GameObject* button = GameObject::Find("Pulsing");
    // Frame time 0.01 s. A punch is made by the repeating call and begins the frame after.
    std::vector<int> madeAtFrame;
    // 400 frames of 0.01 s cover 4 s, which takes in the call at 3.8 s but not the next at 4.3 s.
    for (int frame = 1; frame <= 400; ++frame) {
        Frames(1, 0.01);
        for (const TweenInfo& punch : Tween::Running(button)) {
            ASSERT_EQ(punch.kind, TweenKind::PunchScale);
            EXPECT_FLOAT_EQ(*punch.args.x, 0.35f);
            EXPECT_FLOAT_EQ(*punch.args.y, 0.35f);
            EXPECT_FLOAT_EQ(punch.args.time, 0.5f);
            // A punch is unstarted only in the frame that made it, so each one is recorded once.
            if (!punch.started) {
                madeAtFrame.push_back(frame);
            } else {
                // Each pulse wobbles around the button's own scale, however many came before.
                EXPECT_EQ(punch.start, Vector3::one()) << frame;
            }
        }
    }
    // Calls at 0.8, 1.3, ... 3.8 s.
    ASSERT_EQ(madeAtFrame.size(), 7u);
    // Punch 2, for example, is due at 1.8 s, which is frame 180; one frame either way allows for
    // rounding in the summed time.
    for (std::size_t i = 0; i < madeAtFrame.size(); ++i) EXPECT_NEAR(madeAtFrame[i], 80 + 50 * static_cast<int>(i), 1) << i;
}

}  // namespace
