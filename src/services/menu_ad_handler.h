#pragma once
// The base scene between start-up and the menu: shows at most one opening advert per run
// (the maker's house advert or an AdMob interstitial) and then moves on to the hub's
// NextScene. The player always gets there: when nothing can be shown, the scene moves on by
// itself as if the advert had been closed.
#include <memory>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"
#include "services/plugin_manager.h"

class MenuAdHandler_Quorin : public engine::Component {
public:
    // The base scene's handler, set when it wakes.
    inline static engine::Ref<MenuAdHandler_Quorin> Instance;
    // Set once an opening advert has been shown in this run.
    inline static engine::RunStatic<bool> isAdLoaded{false};

    int PresentAdIndex = 0;                  // position in MenuAds being tried
    int TotalAdsCount = 0;                   // length of MenuAds
    engine::Ref<engine::GameObject> MenuAd;  // the advert panel, authored hidden
    std::shared_ptr<engine::Texture2D> menuAdTexture;
    engine::Ref<engine::Image> menuAd;  // the advert picture on the panel

    void LoadMenuAd();
    void LoadAd();
    // Synchronises the game data with its cloud copy first (once, within the hub's time
    // limit), then starts the store purchasing service when it exists and loads the next scene:
    // the hub's LoginScene for a player with no remembered sign-in, else NextScene (once: later
    // calls do nothing).
    void LoadGameScene();
    // The panel's close button: reloads the local game data and moves on.
    void Close();
    // Tapping the house advert: the promoted game's store page.
    void OnAdClick();
    // Reloads the local game data and moves on; the main-loop continuation when the house
    // advert is not shown.
    void GooglePlayGamesMainThread();

    // Pass-throughs the scene's buttons may use: the hub's level-completed interstitial, its
    // rewarded video, its interstitial request, and the bridge's common share.
    void ShowInterstitial();
    void ShowRewardedVideo(RewardType_Quorin placement);
    void RequestInterstitial();
    void Purchase();

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

private:
    void ShowHouseAdvert();
    void ReloadLocalGameData();
    void HandOver();
    bool leaving_ = false;
    bool cloudSyncAsked_ = false;
};
