/*
 * Runs a level's pages from the scene's start to the load that leaves it. A run ends through
 * ShowLCPage or ShowLevelFail; both test outcome_ first, so the earlier call settles whether the
 * reward is paid. Continue and retry ask SchedulePopups whether a popup is due: if so, closing the
 * popup leaves the level, otherwise MoveToGame does so at once. ClearLevelStatics must run before
 * a scene load, because statics outlive the scene. Balance and level count are kept in
 * PlayerPrefs, while ads, sharing and purchases go through PluginManager when an instance exists.
 */
#include "level/level_complete.h"

#include <algorithm>
#include <string>
#include <vector>

#include "level/triggers.h"
#include "menus/level_theme.h"
#include "menus/menu.h"
#include "menus/vehicle_starter.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/tween.h"
#include "progress/game_data_handler.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "progress/scene_names.h"
#include "services/catalogue.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

using namespace engine;

// Start tests the value before adding 1, so the first start sees 6, the next five see 7 to 11 and
// show nothing, and the seventh sees 12.
RunStatic<int> LevelComplete::DiscountCount{6};

namespace {

void SetText(const Ref<Text>& text, const std::string& value) {
    if (text) text->text = value;
}

bool Lists(const std::vector<std::int32_t>& levels, std::int32_t n) {
    return std::find(levels.begin(), levels.end(), n) != levels.end();
}

// Null both when no vehicle starter exists and when its reference is empty, so callers test the
// result before using it.
GameObject* MobileControls() { return RVehicleStarter::obj ? RVehicleStarter::obj->mobilecontrols.get() : nullptr; }

// The arguments give the scale to start from, and the target's own scale is where the animation
// ends. An empty target is skipped, so a scene may leave a button out.
void ScaleInFromZero(GameObject* target, float time, float delay) {
    if (!target) return;
    TweenArgs a;
    a.x = 0, a.y = 0, a.z = 0;
    a.time = time;
    a.delay = delay;
    a.ease = EaseType::easeInOutExpo;
    Tween::ScaleFrom(target, a);
}

// Sets only the chosen axis in the arguments, leaving the other coordinates of the target alone.
enum class Axis { X, Y };
void SlideInFrom(GameObject* target, Axis axis, float from, float time, float delay) {
    if (!target) return;
    TweenArgs a;
    (axis == Axis::X ? a.x : a.y) = from;
    a.time = time;
    a.delay = delay;
    a.ease = EaseType::easeInOutExpo;
    Tween::MoveFrom(target, a);
}

// Checks the child count before asking for the child: with two children, index 2 gives null, which
// the tween helpers skip.
GameObject* ChildOf(const Ref<GameObject>& parent, int index) {
    if (!parent || parent->transform()->childCount() <= index) return nullptr;
    return parent->transform()->GetChild(index)->gameObject();
}

}  // namespace

// ---------------------------------------------------------------- level start

void LevelComplete::Awake() {
    OnMessage(AmbiColor::RetryMessage, [this] { pauseRetry(); });
    // Written only when the key is missing, so a value stored earlier survives each level start.
    if (!PlayerPrefs::HasKey(PrefKeys::UnlockAll)) PlayerPrefs::SetInt(PrefKeys::UnlockAll, 0);
    if (!PlayerPrefs::HasKey(PrefKeys::Discount)) PlayerPrefs::SetInt(PrefKeys::Discount, 0);
}

void LevelComplete::Start() {
    // The popup needs both stored flags at 0 as well as the right count. Its 1.3 s delay places it
    // after the loading overlay, which goes away at 1 s.
    if (PlayerPrefs::GetInt(PrefKeys::UnlockAll) == 0 && PlayerPrefs::GetInt(PrefKeys::Discount) == 0 && DiscountCount % 6 == 0)
        Invoke(
            "Delay", [this] { Delay(); }, 1.3f);
    SetShown(LCPage, false);
    obj = this;
    bgmusic = GameObject::Find("BGMusic");
    // MoveToGame loads this name later, so unless it is changed in the meantime, continuing
    // replays the same scene.
    Menu::loadedlevelname = SceneManager::GetActiveScene().name;
    Invoke(
        "LoadingFalse", [this] { LoadingFalse(); }, 1);
    // Counted on each start, whether or not the popup was due; a retry reloads the scene and
    // therefore counts too.
    DiscountCount.get() += 1;
}

void LevelComplete::Delay() { SetShown(DiscountPopUp, true); }

void LevelComplete::LoadingFalse() { SetShown(loading, false); }

// ---------------------------------------------------------------- the end of a run

void LevelComplete::ShowLCPage() {
    if (outcome_ == Outcome::Failed) {
        Debug::Log("Level already failed: no result page");
        return;
    }
    if (outcome_ == Outcome::Completed) return;  // paid already
    // Set before anything is paid, so a second call returns above and can neither add the cash nor
    // raise the level count again.
    outcome_ = Outcome::Completed;

    Debug::LogError("CalllllleeeD");
    SetShown(LCPage, true);
    // Cleared for the new page, so OnApplicationFocus keeps the double-reward button usable until
    // Reward2X sets the flag.
    _isplayeed = false;
    if (GameObject* controls = MobileControls()) controls->SetActive(false);
    if (PluginManager::Instance) PluginManager::Instance->ShowLevelCompletedInterstitialAd();

    // The delays stagger the page: the title ends at 0.25 + 0.85 = 1.1 s, the reward buttons at
    // 1.6 s, the first continue button at 1.85 s, and the sliding ones at 0.95 + 1.2 = 2.15 s.
    ScaleInFromZero(AwesomeImage.get(), 0.85f, 0.25f);
    ScaleInFromZero(doubleRewardbtn.get(), 1.1f, 0.5f);
    ScaleInFromZero(cashBtn.get(), 1.1f, 0.5f);
    ScaleInFromZero(ChildOf(nxtbtns, 0), 1.1f, 0.75f);
    SlideInFrom(flikeBtn.get(), Axis::X, -150, 1.2f, 0.95f);
    SlideInFrom(ChildOf(nxtbtns, 2), Axis::X, -150, 1.2f, 0.95f);
    SlideInFrom(lcCashbtn.get(), Axis::X, 1500, 1.2f, 0.95f);
    SlideInFrom(lcFreeCoinsbtn.get(), Axis::X, 1500, 1.2f, 0.95f);
    SlideInFrom(unlockAllVehicles.get(), Axis::Y, -150, 1.2f, 0.95f);
    SlideInFrom(TryMoreBtn.get(), Axis::X, 1500, 1.2f, 0.95f);

    SetText(bonuscash, std::to_string(earnedStuntCash));
    // Paid before the balance is read for the text below, so that the text can include this
    // reward.
    GameManager::AddCash(earnedStuntCash);
    SetText(availablecash, std::to_string(PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAvailCash, 0)));
    InvokeRepeating(
        "AnimateUnlockAllVehicles", [this] { AnimateUnlockAllVehicles(); }, 1, 2);
    SetShown(bgmusic, false);
    SetShown(playercarsounds, false);
    // Raised here rather than on continue, so the popup checks in OnNextClick already include this
    // level: after the first completed level they see 1.
    SetCountInc();
}

// One punch lasts 0.5 s and the repeat comes every 2 s, so a pulse has ended before the next
// begins.
void LevelComplete::AnimateUnlockAllVehicles() {
    if (!unlockAllVehicles) return;
    TweenArgs a;
    a.x = 0.5f, a.y = 0.5f;
    a.time = 0.5f;
    Tween::PunchScale(unlockAllVehicles.get(), a);
}

void LevelComplete::ShowLevelFail() {
    if (outcome_ == Outcome::Completed) {
        Debug::Log("Level already completed: no fail page");
        return;
    }
    // From here on ShowLCPage returns before it pays or counts anything.
    outcome_ = Outcome::Failed;
    SetShown(LevelFailBg, true);
    if (PluginManager::Instance) PluginManager::Instance->ShowLevelFailedInterstitialAd();
}

void LevelComplete::UpdateCash() { SetText(availablecash, std::to_string(GameManager::GetAvailableCash())); }

// Runs on both loss and return of focus, since the argument is not used. The balance is read half
// a second later, so cash stored shortly after the change still shows.
void LevelComplete::OnApplicationFocus(bool /*focused*/) {
    if (doublereward) doublereward->interactable = !_isplayeed;
    Invoke(
        "UpdateCash", [this] { UpdateCash(); }, 0.5f);
}

// ---------------------------------------------------------------- counter

std::int32_t LevelComplete::GetLCCount() {
    if (!PlayerPrefs::HasKey(PrefKeys::StuntGorvexCOunt)) {
        PlayerPrefs::SetInt(PrefKeys::StuntGorvexCOunt, 0);
        return 0;
    }
    return PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt, 0);
}

void LevelComplete::SetCountInc() { PlayerPrefs::SetInt(PrefKeys::StuntGorvexCOunt, GetLCCount() + 1); }

// ---------------------------------------------------------------- continue

bool LevelComplete::SchedulePopups(std::int32_t n) {
    // Both popups can fall due for the same n, and each then opens after 3 s. Without base data
    // neither is scheduled, and the caller moves on at once. The share popup also needs a plugin
    // manager; the rate popup needs its enabled flag and an unrated game.
    const ::BaseData* base = LoadedBaseData();
    bool shareComing = false;
    if (PluginManager::Instance && base && Lists(base->SharePopUp.levelNumbers, n)) {
        Invoke(
            "ShowSharePopup", [this] { ShowSharePopup(); }, 3);
        shareComing = true;
    }
    // Without a game data record nothing says the game was rated.
    const bool rated =
        GameDataHandler::Instance && GameDataHandler::Instance->GameData && GameDataHandler::Instance->GameData->isRated;
    if (!rated && base && base->RatePopUp.isEnabled && Lists(base->RatePopUp.levelNumbers, n)) {
        Invoke(
            "ShowRatePoup", [this] { ShowRatePoup(); }, 3);
        return true;
    }
    return shareComing;
}

void LevelComplete::OnNextClick() {
    if (!SchedulePopups(GetLCCount())) MoveToGame();
}

// "Levels" is never written, so keying the retry button on it would leave its prompts
// unreachable; it takes the completed-level counter, and like continue it goes on by itself
// whenever no popup is due.
void LevelComplete::OnRetryClick() { OnNextClick(); }

void LevelComplete::ShowSharePopup() {
    if (const ::BaseData* base = LoadedBaseData()) SetText(sharetext, base->SharePopUp.message);
    SetShown(sharepopup, true);
}

void LevelComplete::ShowRatePoup() { SetShown(ratepopup, true); }

void LevelComplete::OnShareClickOnPopup() {
    if (PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::FACEBOOK);
    RateNShareCLose();
}

void LevelComplete::OnRateClickOnPopup() { RateNShareCLose(); }

// Hides both popups whichever was used, as both may be open for one count, then makes the move
// that OnNextClick held back.
void LevelComplete::RateNShareCLose() {
    SetShown(ratepopup, false);
    SetShown(sharepopup, false);
    MoveToGame();
}

void LevelComplete::ClearLevelStatics() {
    EnterStartStunts::startedstunts = false;
    GameManager::replay = false;
    // The pause page may still be open over the result or fail page when the player leaves.
    if (Time::timeScale() == 0) Time::SetTimeScale(1);
}

void LevelComplete::ResetVars() { ClearLevelStatics(); }

void LevelComplete::MoveToGame() {
    ResetVars();
    // An empty name falls back to the active scene, so the load has a target even if the name was
    // cleared.
    const std::string level = Menu::loadedlevelname;
    SceneManager::LoadScene(level.empty() ? SceneManager::GetActiveScene().name : level);
}

// ---------------------------------------------------------------- home and pause

void LevelComplete::OnHomeClick() {
    SetShown(pausePage, false);
    ResetVars();
    if (GameObject* controls = MobileControls()) controls->SetActive(false);
    SetShown(loading, true);
    SceneManager::LoadScene(scenes::kMenu);
}

// The page's own active state is the pause state, with no separate flag: the time scale is 0 while
// it is open and 1 once it closes.
void LevelComplete::OnPauseClick() {
    if (!pausePage) return;  // no page to close again: never freeze the level
    if (pausePage->activeSelf()) {
        pausePage->SetActive(false);
        Time::SetTimeScale(1);
    } else {
        pausePage->SetActive(true);
        Time::SetTimeScale(0);
    }
}

void LevelComplete::pauseClose() {
    SetShown(pausePage, false);
    Time::SetTimeScale(1);
}

// Reloads the active scene directly, without the popup checks that OnRetryClick makes. The retry
// message registered in Awake ends here too.
void LevelComplete::pauseRetry() {
    ResetVars();
    SceneManager::LoadScene(SceneManager::GetActiveScene().name);
}

// ---------------------------------------------------------------- videos, shares, store

void LevelComplete::Reward2X() {
    // The flag marks the request, not the end of the video; the button itself is turned off at the
    // next focus change.
    if (PluginManager::Instance) PluginManager::Instance->ShowRewardedVideoAd(RewardType_Quorin::DoubleReward);
    _isplayeed = true;
}

void LevelComplete::FreeCashClick() {
    if (PluginManager::Instance) PluginManager::Instance->ShowRewardedVideoAd(RewardType_Quorin::Coins);
}

void LevelComplete::OnShareClick() {
    if (PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::FACEBOOK);
}

void LevelComplete::OnTweeterShareClick() {}

void LevelComplete::OnWhatsappShareClick() {}

void LevelComplete::OnCashClick() { ShowShopPage(); }

void LevelComplete::ShowShopPage() {
    SetShown(shoppage, true);
    if (!PluginManager::Instance) return;
    // The position here is also the offset from CashPack1: i = 2 fills pack3amt with product
    // CashPack1 + 2. The labels must therefore stay in the order of the catalogue's ids, and those
    // ids must be consecutive.
    const Ref<Text>* labels[] = {&pack1amt, &pack2amt, &pack3amt, &pack4amt, &pack5amt};
    for (int i = 0; i < 5; ++i)
        PluginManager::Instance->SetProductText(catalogue::CashPack1 + i, labels[i]->get(),
                                                PluginManager::InAppPriceType::Normal);
}

void LevelComplete::CloseShopPage() { SetShown(shoppage, false); }

void LevelComplete::OnStoreClose() {
    SetShown(storepage, false);
    CloseShopPage();
}

// Takes a catalogue id and uses the same price type as the labels in ShowShopPage; change the two
// together.
void LevelComplete::BuyProduct(int index) {
    if (PluginManager::Instance) PluginManager::Instance->PurchaseProduct(index, PluginManager::InAppPriceType::Normal);
}

void LevelComplete::NoAdsClick() { BuyProduct(catalogue::RemoveAds); }
void LevelComplete::Onunlockallclick() { BuyProduct(catalogue::UnlockAll); }
void LevelComplete::BuyPack1() { BuyProduct(catalogue::CashPack1); }
void LevelComplete::BuyPack2() { BuyProduct(catalogue::CashPack2); }
void LevelComplete::BuyPack3() { BuyProduct(catalogue::CashPack3); }
void LevelComplete::BuyPack4() { BuyProduct(catalogue::CashPack4); }
void LevelComplete::BuyPack5() { BuyProduct(catalogue::CashPack5); }

void LevelComplete::ShowMoreGames() {
    if (PluginManager::Instance) PluginManager::Instance->MoreGames();
}
void LevelComplete::OnLCMoreGamesClick() { ShowMoreGames(); }
void LevelComplete::pausemoregames() { ShowMoreGames(); }

void LevelComplete::OnLCLikeClick() { Application::OpenURL(likePageUrl); }
