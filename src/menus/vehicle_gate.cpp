#include "menus/vehicle_gate.h"

#include <string_view>

#include "platform/prefs.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "services/plugin_manager.h"

engine::RunStatic<std::string> PurchaseChecr::vname{std::string()};

namespace {
bool Flag(std::string_view key) { return engine::PlayerPrefs::GetInt(key) != 0; }
}  // namespace

void PurchaseChecr::Start() { obj = this; }

void PurchaseChecr::OnEnable() { CheckLock(); }

void PurchaseChecr::OnApplicationFocus(bool) {
    // A rewarded video takes the application out of focus and back; by then the dispatcher
    // may have counted it, so the gate reads the progress again.
    Invoke(
        "CheckLock", [this] { CheckLock(); }, 0.1f);
}

void PurchaseChecr::CheckLock() {
    const std::string& name = vname.get();
    if (GameManager::IsVUnLocked(name)) {
        SetShown(Lockset, false);
        engine::Ref<engine::GameObject> shown = drivebutton;
        if (name == "C18" && !Flag(PrefKeys::SharedFB)) shown = sharebtn;
        else if (name == "C2" && !Flag(PrefKeys::SharedTwitter)) shown = twitterSharebtn;
        else if (name == "C12" && !Flag(PrefKeys::SubYoutube)) shown = SubYoutubebtn;
        else if (name == "C5" && !Flag(PrefKeys::FollowInsta)) shown = FollowInsta;
        for (const auto* button : {&drivebutton, &sharebtn, &twitterSharebtn, &SubYoutubebtn, &FollowInsta})
            SetShown(*button, *button == shown);
        return;
    }
    SetShown(Lockset, true);
    for (const auto* button : {&drivebutton, &sharebtn, &twitterSharebtn, &SubYoutubebtn, &FollowInsta}) SetShown(*button, false);
    if (vehiclecost) vehiclecost->text = std::to_string(GameManager::GetCost(name));
    if (videocount) videocount->text = std::to_string(GameManager::GetVideoCount(name));
    if (totalcash) totalcash->text = std::to_string(GameManager::GetAvailableCash());
}

void PurchaseChecr::OnBuyClick() {
    const std::string name = vname.get();
    // A vehicle that already counts as unlocked (videos finished meanwhile, or no vehicle in
    // front of the player, whose price reads -1) is not sold again.
    if (GameManager::IsVUnLocked(name)) {
        CheckLock();
        return;
    }
    const std::int32_t price = GameManager::GetCost(name);
    if (GameManager::GetAvailableCash() < price) {
        Toast("Not Enough Cash!");
        return;
    }
    GameManager::UnLockVehicle(name);
    GameManager::DeductCash(price);
    CheckLock();
}

void PurchaseChecr::OnWatchVidClick() {
    // Paid by the reward dispatcher when the video has been watched; the focus change on the way
    // back refreshes the gate.
    if (PluginManager::Instance) PluginManager::Instance->ShowRewardedVideoAd(RewardType_Quorin::Unlock);
}
