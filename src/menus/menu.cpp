/*
 * Runs the main menu by switching page objects on and off and by chaining timed tweens. Waking
 * hides the pages and plays the intro, unless an open daily-bonus popup holds it back; then the
 * claim handler or a message to this object starts it. The intro arms its later steps as delayed
 * calls, each camera step scheduling the next. Page handlers set only the objects they name, so
 * what is visible also depends on the handler that ran before. The sound switch goes through the
 * stored preference, which is read back to set the volume, label and icon.
 */
#include "menus/menu.h"

#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/tween.h"
#include "progress/daily_bonus_manager.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "progress/scene_names.h"
#include "services/catalogue.h"
#include "services/native_enums.h"
#include "services/plugin_manager.h"

using engine::EaseType;
using engine::GameObject;
using engine::PlayerPrefs;
using engine::Ref;
using engine::Tween;
using engine::TweenArgs;

engine::RunStatic<int> Menu::audiovol{1};
engine::RunStatic<std::string> Menu::loadedlevelname{std::string()};

namespace {

// A page switched on under a hidden parent would stay invisible, so the parent is switched on as
// well. Only one level up is covered, and a root object is left alone.
void ShowParent(const Ref<GameObject>& o) {
    if (!o) return;
    if (engine::Transform* parent = o->transform()->parent()) parent->gameObject()->SetActive(true);
}

// The axes stay unset here; the caller fills in only those the tween should drive.
TweenArgs Args(float time, EaseType ease, float delay = 0) {
    TweenArgs a;
    a.time = time;
    a.ease = ease;
    a.delay = delay;
    return a;
}

// Grows the object from nothing (x and y) to its own scale.
void ScaleFromZero(const Ref<GameObject>& o, float time, EaseType ease, float delay = 0) {
    if (!o) return;
    TweenArgs a = Args(time, ease, delay);
    a.x = 0;
    a.y = 0;
    Tween::ScaleFrom(o.get(), a);
}

// Brings the object up (or down) from world height y to its own position.
void MoveFromHeight(const Ref<GameObject>& o, float y, float time, EaseType ease, float delay) {
    if (!o) return;
    TweenArgs a = Args(time, ease, delay);
    a.y = y;
    Tween::MoveFrom(o.get(), a);
}

void Punch(const Ref<GameObject>& o, float amount, float time, float delay = 0, engine::LoopType loop = engine::LoopType::none) {
    if (!o) return;
    TweenArgs a;
    a.x = amount;
    a.y = amount;
    a.time = time;
    a.delay = delay;
    a.loop = loop;
    Tween::PunchScale(o.get(), a);
}

// An axis passed as nullopt is left unset, which lets separate calls turn x and y. The 3.5 s delay
// counts from the call: a turn requested 2 s into the intro runs from 5.5 s to 10.5 s.
void RotateCam(const Ref<GameObject>& cam, std::optional<float> x, std::optional<float> y) {
    if (!cam) return;
    TweenArgs a;
    a.x = x;
    a.y = y;
    a.time = 5;
    a.delay = 3.5f;
    Tween::RotateTo(cam.get(), a);
}

// There is no delay, so the move starts with the call and lasts 12 s; the height move and the
// later depth move therefore overlap.
void MoveCam(const Ref<GameObject>& cam, std::optional<float> y, std::optional<float> z) {
    if (!cam) return;
    TweenArgs a;
    a.y = y;
    a.z = z;
    a.time = 12;
    Tween::MoveTo(cam.get(), a);
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

void Menu::Awake() {
    audiovol = PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAudioSet, PrefKeys::AudioSetDefault);
    SetShown(setpage, false);
    SetShown(storepage, false);
    SetShown(loading, false);
    // With the bonus popup open the intro waits for the claim.
    if (!(DailyBonusManager::obj && DailyBonusManager::obj->dailyBonusON)) ShowMenu();
    SoundSpriteUpdate();
    // Only missing flags are written, so a value already stored survives the next visit to the
    // menu.
    for (std::string_view flag : {PrefKeys::SharedFB, PrefKeys::SharedTwitter, PrefKeys::FollowInsta, PrefKeys::SubYoutube})
        if (!PlayerPrefs::HasKey(flag)) PlayerPrefs::SetInt(flag, 0);
}

void Menu::Start() {
    obj = this;
    // The handler is registered before the bonus manager is given this object, so a message sent
    // through that reference finds a receiver.
    OnMessage(DailyBonusManager::ShowMenuMessage, [this] { ShowMenu(); });
    DailyBonusManager::menu = gameObject();
    if (PluginManager::Instance) PluginManager::Instance->RequestRewardedVideoAd();
}

// ---------------------------------------------------------------- intro

void Menu::ShowMenu() {
    SetShown(mpage, true);
    ScaleFromZero(title, 0.5f, EaseType::easeInOutBounce, 0.5f);
    // The scale tween below has no delay and is over after 0.2 s, well before this move starts at
    // 1.3 s. The delays of 1.5 s and 1.7 s bring the next buttons in one after another.
    MoveFromHeight(settings, -100, 0.5f, EaseType::easeOutBack, 1.3f);
    ScaleFromZero(settings, 0.2f, EaseType::easeOutBounce);
    MoveFromHeight(moregames, -100, 0.5f, EaseType::easeOutBack, 1.5f);
    ScaleFromZero(moregames, 0.2f, EaseType::easeOutBounce);
    MoveFromHeight(helpbtn, -100, 0.5f, EaseType::easeOutBack, 1.7f);
    ScaleFromZero(helpbtn, 0.2f, EaseType::easeOutBounce);
    ScaleFromZero(startgame, 0.2f, EaseType::easeOutBounce, 0.9f);
    MoveFromHeight(storebtn, 1000, 0.5f, EaseType::easeOutBack, 1.7f);
    ScaleFromZero(storebtn, 0.2f, EaseType::easeOutBounce);
    MoveFromHeight(LocalizationDropDownBtn, 1000, 0.5f, EaseType::easeOutBack, 1.7f);
    ScaleFromZero(LocalizationDropDownBtn, 0.5f, EaseType::easeInOutBounce, 1.7f);
    // The last pop-in ends at 1.7 + 0.5 = 2.2 s, so at 3 s the pulses start from settled sizes and
    // do not compete with the intro for the scale.
    Invoke(
        "SetBlinker", [this] { SetBlinker(); }, 3);
    moveCameraAction();
}

// Both pulses loop; the delays of 1.5 s and 2 s start them half a second apart.
void Menu::SetBlinker() {
    Punch(startgame, 0.35f, 2, 1.5f, engine::LoopType::loop);
    Punch(moregames, 0.35f, 2, 2, engine::LoopType::loop);
}

// Counted from this call, the height move starts at once, CameraRotate runs at 2 s, Cam at 3 s,
// MovZ at 5 s and XRot at 6.5 s. Each step arms the next, so changing one delay shifts all that
// follow.
void Menu::moveCameraAction() {
    MoveCam(cam, 864, std::nullopt);
    Invoke(
        "CameraRotate", [this] { CameraRotate(); }, 2);
}

void Menu::CameraRotate() {
    RotateCam(cam, std::nullopt, -150);
    RotateCam(cam, -6.2f, std::nullopt);
    Invoke(
        "Cam", [this] { Cam(); }, 1);
}

void Menu::Cam() {
    // Requested at 3 s, this turn begins at 6.5 s, while the turn to -150 is still under way on
    // the same axis.
    RotateCam(cam, std::nullopt, -128);
    Invoke(
        "MovZ", [this] { MovZ(); }, 2);
}

void Menu::MovZ() {
    MoveCam(cam, std::nullopt, 482);
    Invoke(
        "XRot", [this] { XRot(); }, 1.5f);
}

// With their 3.5 s delay these last turns run from 10 s to 15 s of the camera path.
void Menu::XRot() {
    RotateCam(cam, 0.2f, std::nullopt);
    RotateCam(cam, std::nullopt, -137);
}

// ---------------------------------------------------------------- modes and pages

void Menu::OnNewPlayClick() {
    // The main page stays on behind the mode panel. OnModeBackClick undoes exactly these three
    // changes, so the two handlers must be kept in step.
    SetShown(ModeSelectionBG, true);
    SetShown(LocalizationDropDownBtn, false);
    SetShown(moreGame_Popup, false);
}

void Menu::OnModeBackClick() {
    SetShown(ModeSelectionBG, false);
    SetShown(LocalizationDropDownBtn, true);
    SetShown(moreGame_Popup, true);
}

void Menu::VuzeTheme() {
    OnPlayClick();
    engine::SceneManager::LoadScene(scenes::kStunt);
}

void Menu::OnMissionTheme() {
    OnPlayClick();
    engine::SceneManager::LoadScene(scenes::kMission);
}

// Changes only what is shown; the caller picks the scene and loads it afterwards, with the loading
// page already up.
void Menu::OnPlayClick() {
    Punch(startgame, 1.1f, 0.5f);
    ScaleFromZero(ThemeSelection, 0.5f, EaseType::easeOutExpo);
    SetShown(mpage, false);
    SetShown(LocalizationDropDownBtn, false);
    SetShown(setpage, false);
    SetShown(loading, true);
}

void Menu::ThemeSelectionOn() { SetShown(ThemeSelection, true); }

void Menu::OnThemeBackClick() {
    SetShown(ThemeSelection, false);
    SetShown(ModeSelectionBG, true);
}

void Menu::CityThemeButton() {
    SetShown(loading, true);
    engine::SceneManager::LoadScene(scenes::kStunt);
    SetShown(ThemeSelection, false);
}

void Menu::AvatarThemeButton() {
    SetShown(loading, true);
    engine::SceneManager::LoadScene(scenes::kAvatar);
    SetShown(ThemeSelection, false);
}

void Menu::StartGame() {
    SetShown(loading, true);
    engine::SceneManager::LoadScene(scenes::kStunt);
}

void Menu::GameScene() { engine::SceneManager::LoadScene(scenes::kStunt); }

void Menu::StoreClick() {
    // Without the plugin manager the store still opens, and the price texts keep what they had.
    if (PluginManager::Instance) {
        PluginManager::Instance->SetProductText(catalogue::RemoveAds, noadscosttext.get(), PluginManager::InAppPriceType::Normal);
        PluginManager::Instance->SetProductText(catalogue::UnlockAll, unlockallcosttext.get(),
                                                PluginManager::InAppPriceType::Normal);
    }
    SetShown(moreGame_Popup, false);
    ShowParent(storepage);
    SetShown(mpage, false);
    SetShown(LocalizationDropDownBtn, false);
    SetShown(setpage, false);
    SetShown(storepage, true);
    SetShown(storeblackbg, true);
    ScaleFromZero(storepage, 0.5f, EaseType::easeOutExpo);
}

// The main page is left on here, unlike for the store and the settings.
void Menu::OnHelpClick() {
    ShowParent(helppage);
    SetShown(helppage, true);
    SetShown(helpblackbg, true);
    ScaleFromZero(helppage, 0.5f, EaseType::easeOutExpo);
}

void Menu::OnSettingsClick() {
    SetShown(mpage, false);
    SetShown(setpage, true);
    SetShown(LocalizationDropDownBtn, false);
    SoundSpriteUpdate();
    SetShown(moreGame_Popup, false);
}

// The shared way back: it closes the settings, store, help and theme pages without asking which
// one was open.
void Menu::OnHomeClick() {
    SetShown(mpage, true);
    SetShown(LocalizationDropDownBtn, true);
    SetShown(setpage, false);
    SetShown(storeblackbg, false);
    SetShown(storepage, false);
    SetShown(helppage, false);
    SetShown(helpblackbg, false);
    if (ThemeSelection && ThemeSelection->activeSelf()) ThemeSelection->SetActive(false);
    SetShown(moreGame_Popup, true);
}

// ---------------------------------------------------------------- sound

void Menu::Audio_Click() {
    audiovol = audiovol == 1 ? 0 : 1;
    // The value must be stored before the update, which reads the preference again; otherwise the
    // old value would come back and the click would have no effect. With 1 stored, a click stores
    // 0 and the listener volume becomes 0.
    PlayerPrefs::SetInt(PrefKeys::GorvexVuzeAudioSet, audiovol);
    SoundSpriteUpdate();
}

void Menu::SoundSpriteUpdate() {
    audiovol = PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAudioSet, PrefKeys::AudioSetDefault);
    // Any non-zero value counts as on. The volume is set even where the scene has no label or
    // icon.
    const bool on = audiovol != 0;
    engine::AudioListener::SetVolume(on ? 1.0f : 0.0f);
    if (audiotxt) audiotxt->text = on ? "SOUND-ON" : "SOUND-OFF";
    if (sound) sound->sprite = on ? soundON : soundOFF;
}

// ---------------------------------------------------------------- hub calls

void Menu::NoAdsClick() {
    if (PluginManager::Instance)
        PluginManager::Instance->PurchaseProduct(catalogue::RemoveAds, PluginManager::InAppPriceType::Normal);
}

void Menu::Onunlockallclick() {
    if (PluginManager::Instance)
        PluginManager::Instance->PurchaseProduct(catalogue::UnlockAll, PluginManager::InAppPriceType::Normal);
}

void Menu::OnMoreGamesClick() {
    if (PluginManager::Instance) PluginManager::Instance->MoreGames();
}

void Menu::onVuzeMoreGamesClick() { OnMoreGamesClick(); }

void Menu::MenuFbShare() {
    if (PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::FACEBOOK);
}

// ---------------------------------------------------------------- daily bonus

void Menu::ClaimButtonClick() {
    DailyBonusManager* bonus = DailyBonusManager::obj.get();
    if (bonus) {
        // This is the flag that made Awake hold the intro back; ShowMenu below now plays it.
        bonus->dailyBonusON = false;
        SetShown(bonus->dailyBonusPopup, false);
        SetShown(bonus->LanguageChangeBtn, true);
    }
    ShowMenu();
    const int day = bonus ? bonus->day : 0;
    // Without a bonus manager the day counts as 0: the menu still appears, but no cash is added.
    if (day <= 0) return;
    // Days count from 1 and the list has seven entries: day 1 pays entry 0, day 7 and any later
    // day pay entry 6. Days below 1 have already returned, so the index cannot go negative.
    const int amount = dailyCoins[static_cast<std::size_t>(day >= 7 ? 6 : day - 1)];
    GameManager::AddCash(amount);
    Toast(std::to_string(amount) + " Cash Added Successfully");
}

void Menu::RestoreImg() {
    if (title) SetAlpha(title->GetComponent<engine::Image>(), 1);
}

// Null is accepted because the caller passes on a component lookup that may find no image.
void Menu::SetAlpha(engine::Image* image, float value) {
    if (image) image->color.a = value;
}

void Menu::GSignIn() {
    if (PluginManager::Instance) PluginManager::Instance->GoogleSignIn();
}

void Menu::LeadeboardsShow() {
    if (PluginManager::Instance) PluginManager::Instance->ShowLeaderboard();
}

void Menu::AchivementsShow() {
    if (PluginManager::Instance) PluginManager::Instance->ShowAcheivments();
}
