// The pages as a player meets them, drawn off screen: a mission's briefing and countdown, and the
// layout of every page of every scene on a desktop's and a phone's screen in each language.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/window.h"
#include "content/scene_fixture.h"
#include "level/mission_tasks.h"
#include "platform/scenes.h"
#include "render/page_view.h"
#include "runtime/world.h"
#include "social/language_handler.h"

namespace {

using scenes_test::SceneTest;
using scenes_test::Shown;

class PagesTest : public SceneTest {
protected:
    std::unique_ptr<app::GameView> View(int w, int h) {
        std::string why;
        auto view = app::GameView::Open(render::Surface::Kind::Offscreen, w, h, device_.get(), &why);
        EXPECT_TRUE(view) << "no off-screen OpenGL: " << why;
        return view;
    }
};

// The pixels of a rectangle of a picture, to compare two frames.
std::vector<std::uint8_t> Region(const render::Picture& p, const render::ScreenRect& r) {
    std::vector<std::uint8_t> out;
    const int x0 = std::max(0, static_cast<int>(r.x)), x1 = std::min(p.width, static_cast<int>(r.x + r.width));
    const int y0 = std::max(0, static_cast<int>(r.y)), y1 = std::min(p.height, static_cast<int>(r.y + r.height));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(
                    p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4 +
                           static_cast<std::size_t>(c)]);
    return out;
}

bool Orange(const render::Picture& p, float x, float y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4;
    return p.rgba[at] > 180 && p.rgba[at + 1] > 70 && p.rgba[at + 1] < 190 && p.rgba[at + 2] < 90;
}

TEST_F(PagesTest, TheBriefingIsDrawnWithItsTextAndOkAndAClickOnOkStartsACountdownWhoseDigitsChange) {
    Open("GRGame_TaskMode");
    Seconds(1.2);
    // The player's vehicle has reached the active task's marker: its briefing comes up.
    TaskTrigger* marker = nullptr;
    for (engine::GameObject* o : engine::World::Current()->AllObjects())
        if (auto* t = o->GetComponent<TaskTrigger>(); t && o->activeInHierarchy()) marker = t;
    ASSERT_TRUE(marker);
    marker->TaskPopUpDelay();
    Seconds(0.5);
    ASSERT_TRUE(Shown("TaskBriefing"));

    auto view = View(1280, 720);
    ASSERT_TRUE(view);
    view->Draw();
    const render::Picture frame = view->Capture();
    const render::PageView& pages = view->pages();
    const render::PageElement* ok = pages.Find("TaskOkButton");
    const render::PageElement* text = pages.Find("TaskDescription");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(text);
    EXPECT_EQ(ok->text, "OK");
    EXPECT_GT(text->text.size(), 20u);
    // The Ok plate is drawn inside its rectangle, and the screen holds the whole briefing.
    EXPECT_TRUE(Orange(frame, ok->rect.x + 6, ok->rect.centerY()));
    EXPECT_TRUE(Orange(frame, ok->rect.x + ok->rect.width - 6, ok->rect.centerY()));
    EXPECT_FALSE(Orange(frame, ok->rect.x - 6, ok->rect.centerY()));
    EXPECT_GE(text->rect.x, 0);
    EXPECT_LE(text->rect.x + text->rect.width, 1280);
    EXPECT_TRUE(render::LayoutFaults(pages).empty());
    ASSERT_FALSE(Shown("TaskTimer"));

    // A click on Ok is the player's tap: the briefing goes and the countdown runs.
    EXPECT_EQ(render::Click(pages, ok->rect.centerX(), ok->rect.centerY()), "TaskOkButton");
    Seconds(0.2);
    EXPECT_FALSE(Shown("TaskBriefing"));
    ASSERT_TRUE(Shown("TaskTimer"));
    view->Draw();
    const render::PageElement* digits = view->pages().Find("TimerText");
    ASSERT_TRUE(digits);
    const std::string before = digits->text;
    const render::ScreenRect box = digits->rect;
    const auto first = Region(view->Capture(), box);
    ASSERT_TRUE(view->pages().Find("TimeLeftLabel"));
    Seconds(2);
    view->Draw();
    ASSERT_TRUE(view->pages().Find("TimerText"));
    EXPECT_NE(view->pages().Find("TimerText")->text, before);
    EXPECT_NE(Region(view->Capture(), box), first) << "the countdown's digits look the same two seconds apart";
}

// The pages a player can meet, by object name: each is shown in turn over its scene.
const char* const kPages[] = {
    "SubscriptionPage", "DailyBonusPopup", "ModeSelection", "ThemeSelection", "SettingsPage", "StorePage",
    "HelpPage",         "SliderMenuAd",    "Loading",       "DiscountPopup",  "ResultPage",   "FailPage",
    "PausePage",        "ShopPage",        "SharePopup",    "RatePopup",      "TaskBriefing", "TaskTimer",
    "MiniMap",          "MenuAd",          "LockPanel",     "Lockset",
};

TEST_F(PagesTest, EveryPageOfEverySceneFitsADesktopAndAPhoneScreenInEveryLanguage) {
    const std::vector<std::string> scenes = {"Menu",    "GRGame",     "GRGame_TaskMode",
                                             "Avatar1", "LoginScene", "FacebookRequestScene"};
    std::set<std::string> faults;
    int checked = 0;
    for (const std::string& scene : scenes)
        for (int language = 0; language < 3; ++language) {
            Open(scene);
            LanguageHandler::SetLanguageIndex(language);
            Seconds(3);
            auto desktop = View(1280, 720);
            auto phone = View(2400, 1080);
            ASSERT_TRUE(desktop && phone);
            auto check = [&](const std::string& page) {
                for (app::GameView* view : {desktop.get(), phone.get()}) {
                    view->Draw();
                    const std::string where = scene + " / " + page + " / language " + std::to_string(language) + " / " +
                                              std::to_string(view->pages().width) + "x" + std::to_string(view->pages().height) +
                                              ": ";
                    for (const std::string& f : render::LayoutFaults(view->pages())) faults.insert(where + f);
                    for (const std::string& f : view->renderer().TextFaults()) faults.insert(where + f);
                    ++checked;
                }
            };
            check("(as it opens)");
            std::vector<engine::Ref<engine::GameObject>> pages;
            for (engine::GameObject* o : engine::World::Current()->AllObjects())
                for (const char* name : kPages)
                    if (o->name() == name) pages.emplace_back(o);
            for (const auto& ref : pages) {
                // A page may leave the scene (its object goes with it).
                if (!ref || engine::SceneManager::GetActiveScene().name != scene) continue;
                engine::GameObject* page = ref.get();
                // Shown with every parent it needs, long enough to pop in, then put back.
                std::vector<engine::GameObject*> opened;
                for (engine::Transform* t = page->transform(); t; t = t->parent())
                    if (!t->gameObject()->activeSelf()) {
                        t->gameObject()->SetActive(true);
                        opened.push_back(t->gameObject());
                    }
                Seconds(1.5);
                check(page->name());
                for (engine::GameObject* o : opened)
                    if (engine::SceneManager::GetActiveScene().name == scene) o->SetActive(false);
                Seconds(0.1);
            }
        }
    EXPECT_GT(checked, 100);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " layout faults:\n" << all;
}

}  // namespace
