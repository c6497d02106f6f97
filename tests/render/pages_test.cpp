// The pages as a player meets them, drawn off screen: a mission's briefing and countdown, and the
// layout of every page of every scene on a desktop's and a phone's screen in each language.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/window.h"
#include "content/scene_fixture.h"
#include "content/scenes/level_kit.h"
#include "level/level_complete.h"
#include "level/mission_tasks.h"
#include "platform/scenes.h"
#include "platform/ui.h"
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
    Seconds(2.5);
    // The level's offer comes first; the player closes it.
    if (Shown("DiscountPopup")) {
        ASSERT_TRUE(engine::UI::PressButton("DiscountCloseButton"));
    }
    Seconds(0.5);
    ASSERT_FALSE(Shown("DiscountPopup"));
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

    // Seen from behind the thief, with the player's vehicle (or anything) between: a mark over
    // him says where he is.
    engine::GameObject* thief = engine::GameObject::Find("ThiefCar");
    if (!thief) thief = engine::GameObject::Find("Thief");
    ASSERT_TRUE(thief);
    engine::Camera* camera = engine::Camera::main();
    ASSERT_TRUE(camera);
    const engine::Vector3 at = thief->transform()->position();
    camera->transform()->SetParent(nullptr);
    camera->transform()->SetPositionAndRotation(at + engine::Vector3{0, 3, -14},
                                                engine::Quaternion::LookRotation(engine::Vector3{0, -3, 14}.normalized()));
    view->Draw();
    bool marked = false;
    for (const auto& [what, where] : view->renderer().OverlayBoxes())
        marked = marked || (what == "the HUD's mark over the goal" && std::fabs(where.centerX() - 640) < 40);
    EXPECT_TRUE(marked) << "no mark over the thief in the middle of the view";

    // The mission fails: the fail page is in front, and no bare "TIME LEFT" is left over it.
    ASSERT_TRUE(LevelComplete::obj);
    LevelComplete::obj->ShowLevelFail();
    Seconds(1.5);
    ASSERT_TRUE(Shown("FailPage"));
    view->Draw();
    const render::PageElement* label = view->pages().Find("TimeLeftLabel");
    EXPECT_TRUE(!label || label->covered) << "the countdown's label shows over the fail page";
    ASSERT_TRUE(view->pages().Find("FailHomeButton"));
    EXPECT_FALSE(view->pages().Find("FailHomeButton")->covered);
}

// The pages a player can meet, by object name: each is shown in turn over its scene, and so are
// the screens made of several (driving, with a mission's map and countdown).
const std::vector<std::vector<std::string>> kPages = {
    {"SubscriptionPage"},
    {"DailyBonusPopup"},
    {"ModeSelection"},
    {"ThemeSelection"},
    {"SettingsPage"},
    {"StorePage"},
    {"HelpPage"},
    {"SliderMenuAd"},
    {"Loading"},
    {"DiscountPopup"},
    {"ResultPage"},
    {"FailPage"},
    {"PausePage"},
    {"ShopPage"},
    {"SharePopup"},
    {"RatePopup"},
    {"TaskBriefing"},
    {"TaskTimer"},
    {"MiniMap"},
    {"MenuAd"},
    {"LockPanel"},
    {"Lockset"},
    {"PauseButton", "MobileControls", "Dashboard"},
    {"MiniMap", "TaskTimer", "PauseButton", "MobileControls", "Dashboard"},
};

// The mission marker's floating sign, seen from where it would sit under the HUD's pointer to the
// marker at the top of the screen, moves below the pointer: both are drawn and neither covers the
// other, on a desktop's and a phone's screen.
TEST_F(PagesTest, TheMissionSignOverTheMarkerKeepsClearOfTheHudsPointerToIt) {
    Open("GRGame_TaskMode");
    Seconds(2.5);
    if (Shown("DiscountPopup")) {
        ASSERT_TRUE(engine::UI::PressButton("DiscountCloseButton"));
    }
    Seconds(0.5);
    engine::GameObject* sign = engine::GameObject::Find("TaskStartSign");
    engine::Camera* camera = engine::Camera::main();
    ASSERT_TRUE(sign && camera);
    ASSERT_FALSE(sign->GetComponent<engine::TextMesh>()->text.empty());
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{2400, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto view = View(w, h);
        ASSERT_TRUE(view);
        // A camera looking level, with the sign 15 m away where the pointer's middle is (the
        // pointer sits 14 to 58 of 720 from the top).
        const float below = 36.0f / 720.0f;  // of the screen's height from the top
        const float up = std::atan((1 - 2 * below) * std::tan(camera->fieldOfView / 2 * engine::Mathf::Deg2Rad));
        const engine::Vector3 toSign{0, std::sin(up), std::cos(up)};
        camera->transform()->SetParent(nullptr);
        camera->transform()->SetPositionAndRotation(sign->transform()->position() - toSign * 15, engine::Quaternion::identity());
        view->Draw();
        const auto boxes = view->renderer().OverlayBoxes();
        const render::ScreenRect* pointer = nullptr;
        const render::ScreenRect* label = nullptr;
        for (const auto& [what, box] : boxes) {
            if (what == "the HUD's pointer") pointer = &box;
            if (what.starts_with("the floating label") &&
                what.find("\"" + sign->GetComponent<engine::TextMesh>()->text + "\"") != std::string::npos)
                label = &box;
        }
        ASSERT_TRUE(pointer) << "no pointer to the marker";
        ASSERT_TRUE(label) << "the marker's sign is not drawn";
        EXPECT_LT(pointer->y, h * 0.05f) << "the pointer is at the top";
        const bool apart = label->y >= pointer->y + pointer->height || label->y + label->height <= pointer->y ||
                           label->x >= pointer->x + pointer->width || label->x + label->width <= pointer->x;
        EXPECT_TRUE(apart) << "the sign at " << label->x << ", " << label->y << " runs into the pointer at " << pointer->x << ", "
                           << pointer->y;
        EXPECT_LT(std::fabs(label->centerX() - static_cast<float>(w) / 2), w * 0.05f) << "the sign stays over its marker";
        for (const std::string& f : view->renderer().OverlayFaults(view->pages())) ADD_FAILURE() << f;
    }
}

// The subscription page's picture of the tier's featured vehicle shows that vehicle: its paint
// fills a good part of the picture, its name is given, and another tier shows its own vehicle.
TEST_F(PagesTest, TheSubscriptionPageDrawsTheOfferedVehicleInItsPaintForEachTier) {
    Open("Menu");
    Seconds(4);
    if (Shown("ClaimDay1")) {
        ASSERT_TRUE(Press("ClaimDay1"));
        Seconds(1);
    }
    ASSERT_TRUE(Press("VIPButton"));
    Seconds(2);
    ASSERT_TRUE(Shown("SubscriptionPage"));
    auto view = View(1280, 720);
    ASSERT_TRUE(view);
    const struct {
        const char* tab;
        const char* vehicle;
    } tiers[] = {{"GoldTab", "C23"}, {"DiamondTab", "C25"}, {"PlatinumTab", "C30"}};
    for (const auto& tier : tiers) {
        SCOPED_TRACE(tier.tab);
        ASSERT_TRUE(Press(tier.tab));
        Seconds(0.5);
        view->Draw();
        const render::PageElement* picture = view->pages().Find("VipCar");
        ASSERT_TRUE(picture);
        const content::level::VehicleModel* offered = content::level::FindVehicleModel(tier.vehicle);
        ASSERT_TRUE(offered);
        ASSERT_TRUE(picture->vehicle) << "the picture is a blank plate";
        EXPECT_EQ(picture->vehicle->model, offered->model);
        // Pixels of the vehicle's paint (the backdrop dims what is behind, not the page).
        const render::Picture frame = view->Capture();
        const std::vector<std::uint8_t> pixels = Region(frame, picture->rect);
        int paint = 0, dark = 0;
        const int want[3] = {static_cast<int>(offered->paint.r * 255), static_cast<int>(offered->paint.g * 255),
                             static_cast<int>(offered->paint.b * 255)};
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            if (std::abs(pixels[i] - want[0]) + std::abs(pixels[i + 1] - want[1]) + std::abs(pixels[i + 2] - want[2]) < 30)
                ++paint;
            if (std::abs(pixels[i] - 18) + std::abs(pixels[i + 1] - 18) + std::abs(pixels[i + 2] - 20) < 12)
                ++dark;  // tyre black
        }
        const auto area = static_cast<int>(pixels.size() / 3);
        EXPECT_GT(paint, area / 25) << "too little of the vehicle's paint: " << paint << " of " << area;
        EXPECT_GT(dark, area / 100) << "no tyres";
    }
}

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
                    for (const std::string& f : view->renderer().OverlayFaults(view->pages())) faults.insert(where + f);
                    ++checked;
                }
            };
            check("(as it opens)");
            // Then each page over the scene with no other page up.
            std::map<std::string, engine::Ref<engine::GameObject>> named;
            for (engine::GameObject* o : engine::World::Current()->AllObjects())
                for (const auto& group : kPages)
                    for (const std::string& name : group)
                        if (o->name() == name) named.emplace(name, engine::Ref<engine::GameObject>(o));
            for (const auto& [name, ref] : named)
                if (ref && name != "Dashboard") ref->SetActive(false);
            Seconds(0.1);
            for (const auto& group : kPages) {
                // A page may leave the scene (its object goes with it).
                std::vector<engine::GameObject*> shown;
                for (const std::string& name : group)
                    if (auto it = named.find(name); it != named.end() && it->second) shown.push_back(it->second.get());
                if (shown.size() != group.size() || engine::SceneManager::GetActiveScene().name != scene) continue;
                // Shown with every parent it needs, long enough to pop in, then put back.
                std::vector<engine::GameObject*> opened;
                for (engine::GameObject* page : shown) {
                    for (engine::Transform* t = page->transform(); t; t = t->parent())
                        if (!t->gameObject()->activeSelf()) {
                            t->gameObject()->SetActive(true);
                            opened.push_back(t->gameObject());
                        }
                    // A page whose backdrop lies beside it under one root is opened with it, as
                    // its scene does.
                    if (engine::Transform* root = page->transform()->parent())
                        for (engine::Transform* sibling : root->children())
                            if (sibling->gameObject()->name().ends_with("Backdrop") && !sibling->gameObject()->activeSelf()) {
                                sibling->gameObject()->SetActive(true);
                                opened.push_back(sibling->gameObject());
                            }
                }
                Seconds(1.5);
                std::string what;
                for (const std::string& name : group) what += (what.empty() ? "" : "+") + name;
                check(what);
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

// The result page as a mission and a stunt run end, its buttons sliding and popping in: every one
// lands where it was laid out, on the screen.
TEST_F(PagesTest, TheResultPageAfterARunEndsWithEveryButtonOnTheScreen) {
    // The autopilot plays the run to its end; the page is looked at once it has settled.
    for (const auto& [scene, plan] :
         {std::pair{"GRGame_TaskMode", app::Autopilot::Plan::Mission}, std::pair{"GRGame", app::Autopilot::Plan::StuntRun}}) {
        SCOPED_TRACE(scene);
        Open(scene);
        app::Autopilot::Options options;
        options.plan = plan;
        Play(options, 0);
        for (int i = 0; i < 180 * 60 && !Shown("ResultPage"); ++i) Frame();
        ASSERT_TRUE(Shown("ResultPage")) << Transcript();
        Seconds(3);
        auto view = View(1280, 720);
        ASSERT_TRUE(view);
        view->Draw();
        const render::PageElement* replay = view->pages().Find("ReplayButton");
        const render::PageElement* home = view->pages().Find("ResultHomeButton");
        ASSERT_TRUE(replay && home);
        EXPECT_NEAR(replay->rect.centerX(), 480, 2);
        EXPECT_NEAR(home->rect.centerX(), 640, 2);
        std::string all;
        for (const std::string& f : render::LayoutFaults(view->pages())) all += f + "\n";
        EXPECT_TRUE(all.empty()) << all;
    }
}

// The layout check on small made-up pages: what it calls a fault and what it lets be.
TEST(LayoutFaultsTest, TextsPicturesAndButtonsThatRunIntoEachOtherAreFaultsUnlessOneIsOnTheOther) {
    using render::ElementKind;
    auto element = [](ElementKind kind, const char* name, render::ScreenRect r, int owner = -1) {
        render::PageElement e;
        e.kind = kind;
        e.name = name;
        e.rect = r;
        e.owner = owner;
        if (kind == ElementKind::Text) e.text = name;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<render::PageElement> elements;
        const char* fault;  // the start of the one fault expected; "" for none
    };
    const std::vector<Case> cases = {
        {"a countdown under a floating caption",
         {element(ElementKind::Text, "TimeLeft", {560, 40, 120, 27}), element(ElementKind::Text, "Mission", {600, 30, 90, 40})},
         "overlapping texts"},
        {"a caption on its own button",
         {element(ElementKind::Button, "Ok", {580, 400, 128, 52}), element(ElementKind::Text, "OkText", {600, 410, 60, 27}, 0)},
         ""},
        {"a caption running into another page's button",
         {element(ElementKind::Button, "Play", {580, 400, 128, 52}), element(ElementKind::Text, "Title", {560, 380, 160, 40})},
         "a text runs into a button"},
        {"a map frame over part of a button",
         {element(ElementKind::Button, "Pause", {1146, 44, 128, 52}), element(ElementKind::Picture, "Map", {1080, 80, 120, 120})},
         "a picture covers part of a button"},
        {"buttons on their plate",
         {element(ElementKind::Picture, "Plate", {400, 300, 400, 200}), element(ElementKind::Button, "Buy", {450, 400, 128, 52})},
         ""},
        {"a title over a picture it does not belong to",
         {element(ElementKind::Picture, "Logo", {580, 120, 120, 120}),
          element(ElementKind::Text, "StoreTitle", {596, 106, 87, 27})},
         "a text over a picture it is not on"},
        {"boxes meeting edge to edge",
         {element(ElementKind::Button, "A", {100, 100, 128, 52}), element(ElementKind::Button, "B", {228, 100, 128, 52})},
         ""},
    };
    for (const Case& c : cases) {
        render::PageView pages;
        pages.elements = c.elements;
        const auto faults = render::LayoutFaults(pages);
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.what << ":\n" << all;
        } else {
            ASSERT_EQ(faults.size(), 1u) << c.what << ":\n" << all;
            EXPECT_EQ(faults[0].rfind(c.fault, 0), 0u) << c.what << ": " << faults[0];
        }
        // Under a page in front, nothing of it is looked at.
        for (auto& e : pages.elements) e.covered = true;
        EXPECT_TRUE(render::LayoutFaults(pages).empty()) << c.what;
    }
    // A box drawn over the pages: on a text, or too near a button, it runs into them.
    render::PageView pages;
    pages.elements = {element(ElementKind::Button, "Home", {6, 44, 128, 52}),
                      element(ElementKind::Text, "Timer", {560, 40, 120, 27})};
    EXPECT_EQ(render::ClashWith(pages, {16, 14, 80, 30}, 8), &pages.elements[0]) << "touching HOME";
    EXPECT_EQ(render::ClashWith(pages, {600, 50, 80, 30}, 8), &pages.elements[1]);
    EXPECT_EQ(render::ClashWith(pages, {16, 110, 80, 30}, 8), nullptr);
}

}  // namespace
