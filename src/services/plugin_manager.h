#pragma once
// The service hub: the one place through which game code reaches the outside services.
// It lives on the long-lived object named "PluginManager" together with the other service
// components, and keeps itself in `Instance` when it wakes.
//
// Each pass-through checks that its target component exists and otherwise does nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "services/analytics_handler.h"
#include "services/native_enums.h"
#include "services/reward_dispatch.h"
#include "services/server_data.h"

class PluginManager : public engine::Component {
public:
    // Which price of a product group a page shows or buys.
    enum class InAppPriceType : std::int32_t { Normal, DisCount, Normal_Subscription, Normal_Discount, Subscription };

    inline static engine::Ref<PluginManager> Instance;
    // The start-up connectivity answer, fixed for the rest of the run.
    inline static engine::RunStatic<bool> isInternetAvailable{false};

    // The game runs in portrait; chooses portrait or landscape pictures and pages. A setting.
    bool isPotraitGame = false;
    // The publisher's values of the reference configuration documents. Settings.
    ReferenceDocumentSettings referenceDocuments;

    void Awake() override;

    // Native bridge pass-throughs.
    void ShowToast(const std::string& msg);
    void ShowLoading();
    void DismissLoading();
    void NativeShare(::NativeShare nativeShare);
    void ShowPromoPage(const std::string& msg, const std::string& yesButtonName, const std::string& noButtonName);
    // Called by the bridge when a valid promo code was entered, with the configured amount.
    void OnPromoCodeSuccess(int gift);

    // Opens this game's store page.
    void RateUS();
    // Opens the store page named by the common configuration's MoreGames: a package id when it
    // holds a ".", otherwise a publisher to search for. Nothing without a configuration.
    void MoreGames();

    // ---------------------------------------------------------------- service facade
    // (plugin_manager_facade.cpp)
    // Play services (GooglePlayGamesHandler) and Facebook sign-in; each does nothing when its
    // handler is not on the service object. Facebook is reached by the named message
    // "FacebookLogin", which its handler on this object answers.
    void ShowAcheivments();
    void ShowLeaderboard();
    void UnlockAchievment(const std::string& id);
    void PushScoreToLeaderboard(const std::string& id, std::int64_t score);
    // Signed in: sign out; otherwise sign in without a further purpose.
    void GoogleSignIn();
    void GoogleSignInOnStart();
    // Called by the play-services handler; forwarded to the reward dispatcher.
    void OnSignIn(bool isSignIn);
    void OnSignOut(bool isSignIn);
    // signInType: the Facebook handler's sign-in purpose, as its 32-bit value.
    void FacebookLogin(std::int32_t signInType);

    // Analytics pages, through AnalyticsHandler_Quorin; the text forms name the event freely.
    void SetReachedPage(AnalyticsHandler_Quorin::Page page);
    void SetReachedPage(AnalyticsHandler_Quorin::Page page, std::int32_t levelNo);
    void SetReachedPage(const std::string& page);
    void SetReachedPage(const std::string& page, std::int32_t levelNo);

    // Share and rate prompts as native dialogs; nothing without a loaded base configuration.
    // The level forms ask only at the level counts the configuration lists (the rate prompt
    // also only while it is enabled and the game is not rated yet).
    void ShowSharePopUp();
    void ShowSharePopUp(int levelNumber);
    void ShowRatePopUp();
    void ShowRatePopUp(int levelNumber);
    // ---------------------------------------------------------------- end of service facade

    // ---------------------------------------------------------------- advert mediation
    // (plugin_manager_ads.cpp) Two slots, interstitial and rewarded, each filled from the
    // base configuration's ordered network list. A slot holds a network value (1..6) when that
    // network has an advert ready, otherwise ADS_NONE, ADS_LOADING or ADS_NEWREQUEST. Main
    // thread only: the network handlers bring every network event to the main loop first.
    ADS LoadedAd = ADS::ADS_NONE;
    int RequestInterstitialIndex = 0;                    // position in InterstitialAds asked last
    int BackupRotationalInterstitialAdsCountInGame = 0;  // networks tried in this backup cycle
    ADS LoadedRewardedAd = ADS::ADS_NONE;
    int RewardedVideoAdIndex = 0;  // position in RewardVideoAds asked last
    int BackupRotationalRewardedAdsCountInGame = 0;
    int RewardedVideoAdsCount = 0;  // length of RewardVideoAds at the last show
    // What the rewarded video being shown pays for; kept until the next one is shown.
    RewardType_Quorin RewardPlacement = RewardType_Quorin::None;
    inline static engine::RunStatic<int> RotationInterstitialAdsPreference{-1};
    inline static engine::RunStatic<int> RotationRewardedAdsPreference{-1};
    inline static engine::RunStatic<int> LevelFailCount{0};

    // Starts filling a slot, choosing the network by the configured showing type: the head of
    // the list (normal), or the next position of the rotation. Nothing without a configuration.
    void RequestInterstitial();
    void RequestRewardedVideoAd();
    // Asks the network at `index` of the list, when the slot is free (ADS_NONE or ADS_NEWREQUEST).
    void RequestInterstitial(int index);
    void RequestRewardedVideoAd(int index);
    // The advance step, run by a network handler when its load failed: the request moves on to
    // the next position (in backup-rotational mode, within the rotation group until each of its
    // networks has failed once, then into the backup tail).
    void AdvanceInterstitialRequest();
    void AdvanceRewardedRequest();

    // Shows the ready interstitial (not after the no-ads pack) and frees the slot.
    void ShowInterstialAd();
    // Shows the ready rewarded video and remembers what it pays for; without internet or a ready
    // video the player is told so.
    void ShowRewardedVideoAd(RewardType_Quorin placement);
    // Interstitials at the ends of levels, after the configured delay; each reports its page.
    void ShowLevelCompletedInterstitialAd();
    void ShowLevelFailedInterstitialAd();
    void ShowPauseToHomeInterstitalAd();
    // Network handlers, on the main loop: the player earned the reward (the dispatcher pays it on
    // the next pass of the main-loop queue), or left the video before it paid. Each counts once
    // per shown video; a second report of the same video is ignored.
    void OnRewardedVideoFinished();
    void OnRewardVideoMiddleClosed();
    void OnNoAdsFound();
    // Network handlers: the rewarded video left the screen (whatever it reported). One that
    // reported neither outcome (a failure to play, an early close or a server's refusal that
    // the network reports as neither) has the next video asked for here.
    void OnRewardedVideoClosed();

    // Keeps both slots alive, every frame (unscaled seconds): a request that no network has
    // answered in kUnansweredSeconds counts as a failed load and moves on (a declined one among
    // them); a pass over the list that found nothing is asked again after kRetrySeconds, as is
    // an empty rewarded slot; a rewarded video that reports no end within kLongestVideoSeconds
    // counts as ended.
    void TickAdverts(float unscaledSeconds);
    // AdMob declined a game-page interstitial within the advert delay: the slot is free again,
    // and the request is made anew as soon as the delay is over.
    void OnInterstitialDeclinedForDelay();
    static constexpr float kUnansweredSeconds = 20, kRetrySeconds = 30, kLongestVideoSeconds = 60;

private:
    engine::Coroutine LevelCompletedSequence();
    engine::Coroutine LevelFailedSequence();
    // Networks asked inside one request, counted while a network answers within the request
    // itself; a list whose every network does so ends after one pass.
    int interstitialChain_ = 0;
    int rewardedChain_ = 0;
    // The rewarded video shown last has not paid yet: its reward pays once, whether the network
    // reports it before or after the close.
    bool rewardedVideoShowing_ = false;
    // A rewarded video is on screen (no interstitial goes up over it), and for how long.
    bool rewardedOnScreen_ = false;
    bool rewardedOutcomeReported_ = false;
    float rewardedOnScreenFor_ = 0;
    // How long each slot has stayed as it is, and the request it is counted from.
    struct SlotWait {
        ADS state = ADS::ADS_NONE;
        int request = 0;
        float seconds = 0;
    };
    SlotWait interstitialWait_, rewardedWait_;
    int interstitialRequests_ = 0, rewardedRequests_ = 0;  // networks asked so far
    bool interstitialAfterDelay_ = false;                  // asked again once the advert delay is over

public:
    // ---------------------------------------------------------------- end of advert mediation

    // ---------------------------------------------------------------- store
    // (plugin_manager_store.cpp) Pages name a product group by its catalogue position and a
    // price type. Both do nothing at all until the store handler has started with a product
    // table. The label gets the chosen variant's stored price ("BUY" when none is stored); a
    // purchase refuses an owned non-consumable with "Already Purchased".
    void SetProductText(int NormalProductIndex, engine::Text* textObj, InAppPriceType inAppPriceType);
    void PurchaseProduct(int NormalProductIndex, InAppPriceType inAppPriceType);
    // A product counts as owned (bought now, or found owned at a store start): grants what its
    // group's catalogue position grants, once per group that lists its id.
    void OnProductPurchased(const engine::StoreProduct& product);
    // "d-M-yyyy#H:m:s" as a date-time; nothing for text of another form or an impossible date.
    static std::optional<engine::DateTime> StringToDateTime(std::string_view dateType);
    // ---------------------------------------------------------------- end of store

    // ---------------------------------------------------------------- start-up
    // (plugin_manager_startup.cpp) Probe, network time, configuration, version check, opening
    // advert preparation, then "BaseScene" (online) or NextScene (offline).
    std::string CommonDataURL;  // address of the common document; a setting
    std::string BaseDataURL;    // address of the base document; a setting
    std::string TimeServer;     // host that answers "/time.php"; a setting
    std::string NextScene;      // the scene after start-up (the menu); a setting
    // The base scene hands over to this scene instead of NextScene while no social sign-in is
    // remembered; empty: no login scene. A setting.
    std::string LoginScene;
    // The base scene synchronises the game data with its cloud copy before it hands over, for
    // at most this many seconds; a setting (0: no cloud synchronisation at start-up).
    float cloudSyncTimeLimit = 10;
    // Seconds: the longest wait for each start-up request (documents, time, install counter,
    // house advert picture), so a server that never answers cannot hold the player; a setting.
    float requestTimeOut = 15;
    // Bytes: the largest configuration document accepted; a larger reply counts as no reply and
    // the packaged copy is used. A setting.
    std::uint64_t documentMaxBytes = 256 * 1024;
    // The largest picture or icon download (bytes) and the longest one may take (seconds); a
    // larger or slower one fails like any failed download. Settings.
    std::uint64_t pictureMaxBytes = 4 * 1024 * 1024;
    float downloadTimeOut = 60;
    // Seconds: the clock that gates AdMob interstitial requests; grows every frame.
    float lastShown = 0;
    // The network time fetched at start-up, or the device clock; the zero date until then.
    engine::DateTime currentDateTime;
    // currentDateTime came from the time service (not the device clock, not the zero date).
    bool hasNetworkTime = false;

    // The trusted "now": currentDateTime plus the real seconds since the application started.
    [[nodiscard]] engine::DateTime CurrentDateTime() const;
    // Reads the time service's reply "d-M-yyyy#H:m:s" (day before month); nothing for any
    // other text or an impossible date.
    static std::optional<engine::DateTime> ParseNetworkTime(std::string_view reply);

    void Start() override;
    void Update() override;
    // Called by the loader when both documents are in.
    void OnServerDataLoaded();
    void CheckGameUpdatedVersion();
    void StartupInitializeTasks() { CheckGameUpdatedVersion(); }
    // The player declined the update dialog, or came back from the store without updating;
    // start-up carries on (once: a later answer to the same dialog changes nothing). A dialog
    // closed without an answer, or an "Update" that never took the player to the store, sends
    // nothing back: after requestTimeOut seconds in the game without an answer start-up carries
    // on all the same.
    void OnUpdateVersionCancel();
    // Decides, by the first opening-advert entry, which network must be ready before moving on.
    void ContinueToGame();
    void OnQuorinAdLoaded();
    void OnAdmobInitialized();
    // Leaves the start-up scene for "BaseScene" (once per run), initialising the remaining
    // services first when the device has a network.
    void LoadNextScene();
    void OnDataLoaded();

    void OnApplicationPause(bool paused) override;

private:
    engine::Coroutine StartupSequence();
    engine::Coroutine FetchNetworkTime();
    engine::Coroutine UpdatePromptTimeLimit();
    bool leftStartup_ = false;
    bool updatePromptOpen_ = false;  // the update dialog is up and start-up waits for its answer
    bool updateDeclined_ = false;    // start-up went on past the update dialog
    bool applicationPaused_ = false;

public:
    // ---------------------------------------------------------------- end of start-up

    // Writes the reference common and base documents to the log (common first), one JSON
    // document each: a tool for preparing the server documents, not called during play.
    void CreateDefaultServerJSON();
};

// A toast on the device through the hub; nothing while no hub runs.
void Toast(const std::string& text);
