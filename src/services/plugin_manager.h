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
#include "platform/ui.h"
#include "services/analytics_handler.h"
#include "services/native_enums.h"
#include "services/server_data.h"

// ---------------------------------------------------------------- level-page adverts (interim)
// What a rewarded video pays for; kept until the video ends.
enum class RewardType_Quorin : std::int32_t { None = 0, Coins = 1, Unlock = 2, WatchToResume = 3, DoubleReward = 4 };
// ---------------------------------------------------------------- end of level-page adverts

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

    // Adverts: starts loading a rewarded video so that one is ready later. Needs a configuration
    // and a network handler; with neither there is nothing to load.
    void RequestRewardedVideoAd();
    // The same for an interstitial (the stunt level asks at its start, so that one is ready when
    // the level ends).
    void RequestInterstitial();

    // ---------------------------------------------------------------- level-page adverts (interim)
    // Until the advert networks are wired in no video or interstitial is ever loaded, so these do
    // what the hub does with nothing loaded: the rewarded request tells the player ("Network Not
    // Available" offline, "No Ads please try later..." online) and pays nothing; the level
    // interstitials only report their analytics page. The advert layer replaces this block.
    RewardType_Quorin RewardPlacement = RewardType_Quorin::None;
    void ShowRewardedVideoAd(RewardType_Quorin placement);
    void ShowLevelCompletedInterstitialAd();
    void ShowLevelFailedInterstitialAd();
    // ---------------------------------------------------------------- end of level-page adverts

    // Store: both do nothing at all until the store handler has started with a product table.
    void SetProductText(int NormalProductIndex, engine::Text* textObj, InAppPriceType inAppPriceType);
    void PurchaseProduct(int NormalProductIndex, InAppPriceType inAppPriceType);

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
    // start-up carries on.
    void OnUpdateVersionCancel();
    // Decides, by the first opening-advert entry, which network must be ready before moving on.
    void ContinueToGame();
    void OnQuorinAdLoaded();
    void OnAdmobInitialized();
    // Leaves the start-up scene for "BaseScene" (once per run), initialising the remaining
    // services first when the device has a network.
    void LoadNextScene();
    void OnDataLoaded();

private:
    engine::Coroutine StartupSequence();
    engine::Coroutine FetchNetworkTime();
    bool leftStartup_ = false;

public:
    // ---------------------------------------------------------------- end of start-up

    // Writes the reference common and base documents to the log (common first), one JSON
    // document each: a tool for preparing the server documents, not called during play.
    void CreateDefaultServerJSON();
};
