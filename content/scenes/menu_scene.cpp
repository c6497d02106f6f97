/*
 * Builds the main menu in code: the showroom behind it, the canvas pages with their buttons, and
 * the components that run them. BuildMenuScene creates the camera, the bonus manager and the menu
 * first, then builds each page and stores the objects the menu must reach in the menu's public
 * fields. Taps travel the other way, from a button's listener through a Ref to a handler on the
 * menu or on the promotion, slider or language component. Pages join the canvas in order, with the
 * subscription page last so that it lies above the others.
 */
#include "content/scenes/menu_scene.h"

#include "content/scenes/level_kit.h"
#include "content/scenes/level_pieces.h"
#include "content/scenes/subscription_page.h"

#include <string>

#include "menus/button_anim_punch.h"
#include "menus/menu.h"
#include "menus/modes_pop_up.h"
#include "menus/turntable.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "platform/ui_layout.h"
#include "progress/daily_bonus_manager.h"
#include "progress/scene_names.h"
#include "services/cross_promotion.h"
#include "social/language_handler.h"
#include "social/text_reader.h"

using engine::Button;
using engine::GameObject;
using engine::Image;
using engine::Ref;
using engine::Sprite;
using engine::Text;
using engine::Transform;
using engine::Vector3;

namespace content {
namespace {

// Page dots of the cross-promotion slider: as many slides as the publisher promotes games.
constexpr int kSliderDots = 5;

// The interface is laid out on a 1280 x 720 canvas whose origin is the screen's lower left.
using level::Label;
using level::Node;

// A button whose tap runs one of the menu's handlers.
GameObject* MenuButton(const std::string& name, Transform* parent, Vector3 position, Menu* menu, void (Menu::*handler)(),
                       const std::string& labelKey = {}) {
    // The name serves twice, as the object's name and as the sprite looked up for its picture, so
    // renaming a button also changes its art.
    GameObject* o = Node(name, parent, position);
    o->AddComponent<Image>()->sprite = Sprite::Named(name);
    // The listener holds a Ref and tests it at tap time, so a button that outlives its menu does
    // nothing instead of calling through a dead pointer.
    o->AddComponent<Button>()->onClick.AddListener([m = Ref<Menu>(menu), handler] {
        if (m) (m.get()->*handler)();
    });
    // An empty key leaves the button without a caption, as for the sound switch, whose picture
    // tells its state.
    if (!labelKey.empty()) Label(o, labelKey);
    return o;
}

// A full-screen dimming backdrop behind a page.
GameObject* Backdrop(const std::string& name, Transform* parent, bool shown) {
    // The point (640, 360) is the middle of the 1280 x 720 canvas. Pass shown as true where the
    // backdrop should simply follow its page, and false where it is switched separately.
    GameObject* o = Node(name, parent, {640, 360, 0}, shown);
    o->AddComponent<Image>()->color = {0, 0, 0, 0.7f};
    return o;
}

// The showroom in front of the camera: the chosen vehicle on an eight-sided plinth that turns.
void BuildShowroom(GameObject* camera) {
    auto* turntable = Node("Turntable", nullptr)->AddComponent<Turntable>();
    turntable->viewer = camera;
    Transform* stand = turntable->transform();
    // Both slabs share this one paint.
    const auto plinth = level::Paint("Turntable Plinth", {0.55f, 0.57f, 0.62f, 1});
    // Two square slabs, one turned by 45 degrees, cross to give the plinth its eight corners.
    for (float yaw : {0.0f, 45.0f}) {
        GameObject* slab = Node("Plinth", stand);
        // The drop is half the slab's 0.24 height, so a unit mesh centred on its origin has its
        // top at the stand's own level. Change the height and this offset together.
        slab->transform()->SetLocalPosition({0, -0.12f, 0});
        slab->transform()->SetLocalEulerAngles({0, yaw, 0});
        slab->transform()->SetLocalScale({5.0f, 0.24f, 5.0f});
        level::Dress(slab, plinth);
    }
    // Lit from behind the camera's shoulder, as the menu's flight turns it.
    GameObject* sun = Node("ShowroomLight", nullptr);
    sun->transform()->SetEulerAngles({40, -95, 0});
    sun->AddComponent<engine::Light>()->intensity = 1.05f;
    // Ambient light belongs to the render settings and not to the sun object, so removing the sun
    // leaves it in place.
    engine::RenderSettings::SetAmbientLight({0.42f, 0.44f, 0.5f, 1});
    GameObject* body = Node("ShowroomVehicle", stand);
    // The body gets no paint here, because each look added below carries its own paint along with
    // the vehicle's id and size.
    level::Dress(body, nullptr);
    turntable->body = body;
    for (const level::VehicleModel& m : level::VehicleModels())
        turntable->looks.push_back({m.id, m.size, level::Paint(std::string(m.model) + " Paint", m.paint)});
}

void BuildLanguageObject() {
    // One per run, kept across loads; when the start-up scene has made it, the menu reuses it.
    if (Localization::TextReader::Instance) return;
    // Reached only when no TextReader instance exists, which keeps a second language object from
    // being made when the menu is loaded again.
    GameObject* language = GameObject::Create("LanguageManager");
    language->AddComponent<Localization::TextReader>();
    language->AddComponent<LanguageHandler>();
}

}  // namespace

void BuildMenuScene() {
    // Goes first so that the language components are in place before captions with language keys
    // are made.
    BuildLanguageObject();

    // Made before the showroom and the menu because both take it: the turntable as its viewer, the
    // menu as its cam.
    GameObject* camera = Node("Main Camera", nullptr, {260, 640, 180});
    camera->SetTag("MainCamera");
    camera->transform()->SetEulerAngles({8, -110, 0});
    camera->AddComponent<engine::Camera>();
    BuildShowroom(camera);

    // The bonus manager comes before the menu: the menu's wake-up reads its decision.
    auto* bonus = GameObject::Create("DailyBonusManager")->AddComponent<DailyBonusManager>();
    // The buttons below bind to this pointer, so the menu has to exist before its pages. Its page
    // fields are filled in one by one as the pages are built, so its constructor can't count on
    // them.
    auto* menu = GameObject::Create("MenuController")->AddComponent<Menu>();
    menu->cam = camera;
    // The loop is bounded by kDailyCoins alone, so menu->dailyCoins needs at least as many slots.
    // The bonus manager's claimButtons, filled near the end, has the same requirement.
    for (std::size_t i = 0; i < kDailyCoins.size(); ++i) menu->dailyCoins[i] = kDailyCoins[i];

    // Node positions on this canvas are written in canvas coordinates even for nested nodes: the
    // price under the button at (440, 360) is given as (440, 280), not as an offset of -80.
    Transform* canvas = Node("Canvas", nullptr)->transform();

    // Main page.
    GameObject* mpage = Node("MainPage", canvas);
    menu->mpage = mpage;
    Transform* main = mpage->transform();
    GameObject* title = Node("Title", main, {640, 540, 0});
    title->AddComponent<Image>()->sprite = Sprite::Named("Title");
    title->AddComponent<engine::RectTransform>()->sizeDelta = {440, 120};
    menu->title = title;
    menu->startgame = MenuButton("PlayButton", main, {640, 230, 0}, menu, &Menu::OnNewPlayClick, "Play");
    menu->helpbtn = MenuButton("HelpButton", main, {900, 70, 0}, menu, &Menu::OnHelpClick, "Help");
    menu->moregames = MenuButton("MoreGamesButton", main, {1040, 70, 0}, menu, &Menu::OnMoreGamesClick, "MoreGames");
    menu->settings = MenuButton("SettingsButton", main, {1180, 70, 0}, menu, &Menu::OnSettingsClick, "Settings");
    menu->storebtn = MenuButton("StoreButton", main, {1180, 650, 0}, menu, &Menu::StoreClick, "Store");
    MenuButton("ShareButton", main, {100, 70, 0}, menu, &Menu::MenuFbShare, "Share");

    // Mode selection: stunt ramps or missions; its entries pop in each time it opens.
    GameObject* modes = Node("ModeSelection", canvas, {640, 360, 0}, false);
    menu->ModeSelectionBG = modes;
    // Shown from the start, but its parent is hidden, so it appears and disappears with the page
    // and needs no switching of its own.
    Backdrop("ModeSelectionBackdrop", modes->transform(), true);
    Label(Node("ModeSelectionTitle", modes->transform(), {640, 560, 0}), "SelectMode");
    auto* modesPopUp = modes->AddComponent<ModesPopUp>();
    modesPopUp->anims.push_back(
        MenuButton("StuntModeButton", modes->transform(), {440, 360, 0}, menu, &Menu::VuzeTheme, "StuntMode"));
    modesPopUp->anims.push_back(
        MenuButton("MissionModeButton", modes->transform(), {840, 360, 0}, menu, &Menu::OnMissionTheme, "MissionMode"));
    modesPopUp->anims.push_back(
        MenuButton("ThemesButton", modes->transform(), {640, 200, 0}, menu, &Menu::ThemeSelectionOn, "SelectTheme"));
    // Left out of the pop-up's anims list, so the way back is not one of the entries that pop in.
    MenuButton("ModeBackButton", modes->transform(), {100, 650, 0}, menu, &Menu::OnModeBackClick, "Back");

    // Theme selection.
    GameObject* themes = Node("ThemeSelection", canvas, {640, 360, 0}, false);
    menu->ThemeSelection = themes;
    Backdrop("ThemeSelectionBackdrop", themes->transform(), true);
    Label(Node("ThemeSelectionTitle", themes->transform(), {640, 560, 0}), "SelectTheme");
    MenuButton("CityThemeButton", themes->transform(), {440, 360, 0}, menu, &Menu::CityThemeButton, "CityTheme");
    MenuButton("AvatarThemeButton", themes->transform(), {840, 360, 0}, menu, &Menu::AvatarThemeButton, "AvatarTheme");
    MenuButton("ThemeBackButton", themes->transform(), {100, 650, 0}, menu, &Menu::OnThemeBackClick, "Back");

    // Settings: the sound switch and the play-services buttons.
    GameObject* setpage = Node("SettingsPage", canvas, {640, 360, 0});
    // Built shown, unlike the mode and theme pages, which pass false to start hidden.
    menu->setpage = setpage;
    Transform* set = setpage->transform();
    Backdrop("SettingsBackdrop", set, true);
    Label(Node("SettingsTitle", set, {640, 560, 0}), "Settings");
    GameObject* soundButton = MenuButton("SoundButton", set, {640, 380, 0}, menu, &Menu::Audio_Click);
    // Relies on MenuButton having added the Image. The menu keeps that component together with
    // both sprites, so the switch can change its picture.
    menu->sound = soundButton->GetComponent<Image>();
    menu->soundON = Sprite::Named("SoundOn");
    menu->soundOFF = Sprite::Named("SoundOff");
    // Written by the sound switch itself, so it carries no language observer.
    menu->audiotxt = Node("SoundText", set, {640, 300, 0})->AddComponent<Text>();
    MenuButton("SignInButton", set, {440, 180, 0}, menu, &Menu::GSignIn, "SignIn");
    MenuButton("LeaderboardButton", set, {640, 180, 0}, menu, &Menu::LeadeboardsShow, "Leaderboard");
    MenuButton("AchievementsButton", set, {840, 180, 0}, menu, &Menu::AchivementsShow, "Achievements");
    // Loads a scene directly and captures nothing, so it needs neither a menu handler nor a Ref.
    level::UIButton(
        "FriendsButton", set, {640, 100, 0}, [] { engine::SceneManager::LoadScene(scenes::kFacebookRequest); }, "Friends");
    MenuButton("SettingsHomeButton", set, {100, 650, 0}, menu, &Menu::OnHomeClick, "Home");

    // Store page: no adverts and unlock all, with their prices (written by the service hub).
    GameObject* storeRoot = Node("StoreRoot", canvas, {}, false);
    // The root and this backdrop start hidden while the page's own flag is on. Showing the root is
    // therefore enough for the page, but the backdrop has to be switched on as well.
    menu->storeblackbg = Backdrop("StoreBackdrop", storeRoot->transform(), false);
    GameObject* storepage = Node("StorePage", storeRoot->transform(), {640, 360, 0});
    menu->storepage = storepage;
    Transform* store = storepage->transform();
    Label(Node("StoreTitle", store, {640, 600, 0}), "Store");
    GameObject* noAds = MenuButton("NoAdsButton", store, {440, 360, 0}, menu, &Menu::NoAdsClick, "RemoveAds");
    GameObject* unlockAll =
        MenuButton("UnlockAllButton", store, {840, 360, 0}, menu, &Menu::Onunlockallclick, "UnlockAllVehicles");
    menu->noadscosttext = Node("NoAdsPrice", noAds->transform(), {440, 280, 0})->AddComponent<Text>();
    // Stands in until a price is written over it. It is plain Text without a language key, so the
    // caption isn't translated.
    menu->noadscosttext->text = "BUY";
    menu->unlockallcosttext = Node("UnlockAllPrice", unlockAll->transform(), {840, 280, 0})->AddComponent<Text>();
    menu->unlockallcosttext->text = "BUY";
    // Settings, store and help all leave through the same OnHomeClick, whatever their buttons'
    // captions say, so a change to that handler affects all three pages.
    MenuButton("StoreHomeButton", store, {100, 650, 0}, menu, &Menu::OnHomeClick, "Back");

    // Help page.
    GameObject* helpRoot = Node("HelpRoot", canvas, {}, false);
    menu->helpblackbg = Backdrop("HelpBackdrop", helpRoot->transform(), false);
    // Unlike the store page, this page is hidden in its own right, so the root, the backdrop and
    // the page must all be switched on before the help shows.
    GameObject* helppage = Node("HelpPage", helpRoot->transform(), {640, 360, 0}, false);
    menu->helppage = helppage;
    Label(Node("HelpTitle", helppage->transform(), {640, 600, 0}), "HelpTitle");
    Label(Node("HelpText", helppage->transform(), {640, 360, 0}), "HelpText");
    MenuButton("HelpHomeButton", helppage->transform(), {100, 650, 0}, menu, &Menu::OnHomeClick, "Back");

    // Language drop-down; its captions are the language names of the language table.
    GameObject* languageButton = Node("LanguageDropDown", canvas, {1040, 650, 0});
    languageButton->AddComponent<Image>()->sprite = Sprite::Named("LanguageDropDown");
    auto* dropdown = languageButton->AddComponent<engine::Dropdown>();
    // The order sets each language's index: English 0, French 1, Spanish 2. Reordering or
    // inserting an entry shifts them.
    dropdown->options = {{"English", nullptr}, {"French", nullptr}, {"Spanish", nullptr}};
    auto* selectLanguage = languageButton->AddComponent<SelectLanguageHandler>();
    selectLanguage->dropDownListMultiLanguage = dropdown;
    // The new index is ignored, since SelectLanguage takes no argument and the handler already
    // holds the drop-down. The listener is added after the options are filled in, so filling them
    // cannot trigger it.
    dropdown->onValueChanged.AddListener([h = Ref<SelectLanguageHandler>(selectLanguage)](int) {
        if (h) h->SelectLanguage();
    });
    Label(Node("LanguageDropDownTitle", languageButton->transform(), {1040, 690, 0}), "Language");
    // The promotion handler and the bonus manager are given this same object further down, so
    // three components hold it and any of them can affect whether it is visible.
    menu->LocalizationDropDownBtn = languageButton;

    // Cross-promotion corner: the promoted game's icon (shown once its picture is on the
    // device) and the full-screen slider it opens. The handler sits on an object of its own,
    // which the menu never hides, so loading the icon is not cut short when the popup hides.
    GameObject* moreGamesPopup = Node("MoreGamesPopup", canvas, {90, 560, 0});
    menu->moreGame_Popup = moreGamesPopup;
    auto* promotion = Node("SliderMenuAdHandler", canvas)->AddComponent<SliderMenuAdHandler>();
    promotion->LocalizationDropDownBtn = languageButton;
    // Hidden separately from its popup: the icon can be seen only when both the popup and the icon
    // itself are active. Its Image starts without a sprite.
    GameObject* icon = Node("SliderMenuAdIcon", moreGamesPopup->transform(), {90, 560, 0}, false);
    icon->AddComponent<Image>();
    icon->AddComponent<Button>()->onClick.AddListener([h = Ref<SliderMenuAdHandler>(promotion)] {
        if (h) h->OnIconClick();
    });
    icon->AddComponent<ButtonAnimPunch>();
    GameObject* slider = Node("SliderMenuAd", canvas, {640, 360, 0}, false);
    slider->AddComponent<Image>()->color = {0, 0, 0, 0.85f};
    promotion->SliderMenuAdIcon = icon;
    promotion->SliderMenuAd = slider;
    GameObject* strip = Node("Content", slider->transform(), {640, 360, 0});
    // The strip starts exactly one canvas in size, 1280 x 720.
    strip->AddComponent<engine::RectTransform>()->sizeDelta = {1280, 720};
    auto* sliderView = slider->AddComponent<SliderView_Quorin>();
    sliderView->Content = strip->transform();
    sliderView->ScrollView = slider->transform();
    // The scaler is added to the canvas object itself, so it concerns the whole interface and not
    // just the slider.
    sliderView->CanvasScaler = canvas->gameObject()->AddComponent<engine::CanvasScaler>();
    sliderView->CheckedImage = Sprite::Named("DotChecked");
    sliderView->UnCheckedImage = Sprite::Named("DotUnChecked");
    // The prefab is a name and a function that furnishes a slide object. Everything it needs is
    // taken from the slide passed in, so each download button is tied to the item on its own
    // slide.
    sliderView->ItemPrefab = {"SliderItem", [](GameObject& slide) {
                                  slide.AddComponent<Image>();
                                  auto* item = slide.AddComponent<SliderView_Item_quorin>();
                                  GameObject* download = GameObject::Create("DownloadNowButton", slide.transform());
                                  // A local offset, unlike the canvas positions elsewhere, so the
                                  // button stays 280 below its slide's centre as the slide moves.
                                  download->transform()->SetLocalPosition({0, -280, 0});
                                  download->AddComponent<Image>()->sprite = Sprite::Named("DownloadNow");
                                  download->AddComponent<Button>()->onClick.AddListener([i = Ref<SliderView_Item_quorin>(item)] {
                                      if (i) i->DownloadNow();
                                  });
                              }};
    // The first letter picks both place and action: Left goes to (60, 360), Right to (1220, 360)
    // and SliderClose to (1220, 650). A new name starting with L or S would fall into those cases.
    for (const char* arrow : {"Left", "Right", "SliderClose"}) {
        GameObject* b =
            Node(arrow, slider->transform(), {arrow[0] == 'L' ? 60.0f : 1220.0f, arrow[0] == 'S' ? 650.0f : 360.0f, 0});
        b->AddComponent<Image>()->sprite = Sprite::Named(arrow);
        auto* button = b->AddComponent<Button>();
        if (arrow[0] == 'S') {
            button->onClick.AddListener([h = Ref<SliderMenuAdHandler>(promotion)] {
                if (h) h->OnSliderAdClose();
            });
        } else {
            // The object's name is also the argument passed to Arrow, so renaming an arrow changes
            // what the slider view receives.
            button->onClick.AddListener([v = Ref<SliderView_Quorin>(sliderView), a = std::string(arrow)] {
                if (v) v->Arrow(a);
            });
        }
    }
    // One page dot per slide the configured list can hold; each shows once its slide exists.
    for (int i = 0; i < kSliderDots; ++i) {
        // Centres the row on x = 640 with 40 between dots: for five dots, i = 0 gives 640 + 40 *
        // (0 - 2) = 560, and i = 4 gives 720. Dividing by 2.0f keeps an even count centred too.
        GameObject* dot = Node("Dot" + std::to_string(i), slider->transform(),
                               {640 + 40 * (static_cast<float>(i) - (kSliderDots - 1) / 2.0f), 60, 0}, false);
        // Appended in loop order, so Dots[i] is the dot for slide i, counted from the left.
        promotion->Dots.emplace_back(dot->AddComponent<Image>());
    }

    // Loading overlay while a game scene loads.
    GameObject* loading = Node("Loading", canvas, {640, 360, 0});
    // Fully opaque, unlike the page backdrops at 0.7, so nothing behind it shows through. It is
    // built in the shown state.
    loading->AddComponent<Image>()->color = {0, 0, 0, 1};
    Label(Node("LoadingText", loading->transform(), {640, 360, 0}), "Loading");
    menu->loading = loading;

    // Daily bonus popup: seven day panels with their amounts and one claim button per day.
    GameObject* popup = Node("DailyBonusPopup", canvas, {640, 360, 0}, false);
    Backdrop("DailyBonusBackdrop", popup->transform(), true);
    Label(Node("DailyBonusTitle", popup->transform(), {640, 620, 0}), "DailyBonus");
    for (std::size_t i = 0; i < kDailyCoins.size(); ++i) {
        // Days count from 1 while the arrays count from 0, so index 0 yields the object Day1 and
        // the caption key Day1.
        const std::string day = std::to_string(i + 1);
        // Seven panels run from x = 160 to 160 + 160 * 6 = 1120, which centres them on 640. An
        // eighth would land at 1280, on the canvas edge.
        const float x = 160 + 160 * static_cast<float>(i);
        GameObject* panel = Node("Day" + day, popup->transform(), {x, 400, 0});
        panel->AddComponent<Image>()->sprite = Sprite::Named("DayPanel");
        Label(Node("Day" + day + "Title", panel->transform(), {x, 460, 0}), "Day" + day);
        Node("Day" + day + "Amount", panel->transform(), {x, 400, 0})->AddComponent<Text>()->text =
            std::to_string(kDailyCoins[i]);
        // Every day's button runs the same handler, and no argument says which day was tapped.
        GameObject* claim = MenuButton("ClaimDay" + day, panel->transform(), {x, 300, 0}, menu, &Menu::ClaimButtonClick, "Claim");
        claim->AddComponent<ButtonAnimPunch>();
        // Each claim button starts hidden on its own account, so opening the popup does not by
        // itself offer any day for claiming.
        claim->SetActive(false);
        bonus->claimButtons[i] = claim;
    }
    // The manager and the menu both receive this popup, so the two must agree on when it is open.
    bonus->dailyBonusPopup = popup;
    bonus->LanguageChangeBtn = languageButton;
    menu->DailyBonuspopup = popup;

    // The VIP button and the subscription page, above every other page.
    BuildSubscriptionPage(canvas, main);
}

}  // namespace content
