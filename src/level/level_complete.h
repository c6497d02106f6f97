#pragma once
// The in-level page controller of every stunt and mission level: the result page shown when a
// run ends (it pays the level reward and counts the level), the fail page, the pause page, the
// in-level shop, the share, rate and discount popups, and the home and pause buttons.
//
// One per level scene; it registers itself in `obj` when it starts. The vehicle, the triggers,
// the mission timer and the reward dispatcher reach it there.
//
// A level ends once: whichever of the result page and the fail page opens first decides it, and
// the other is refused from then on (a vehicle that fell out and then comes to rest is not paid;
// a thief caught after the countdown ran out stays a lost mission).
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"

class LevelComplete : public engine::Component {
public:
    // The current level's page.
    inline static engine::Ref<LevelComplete> obj;
    // Level starts counted since the application started; the discount popup comes whenever it
    // is a multiple of 6, so at the 1st, 7th, 13th ... start.
    static engine::RunStatic<int> DiscountCount;
    // The drivable vehicle's sound group ("All Audio Sources"), set when a drive starts; the result
    // page hides it. Reads empty once that vehicle is gone.
    inline static engine::Ref<engine::GameObject> playercarsounds;

    // Pages and popups.
    engine::Ref<engine::GameObject> LCPage;   // the result page, hidden when the level starts
    engine::Ref<engine::GameObject> nxtbtns;  // the continue buttons; children 0 and 2 animate in
    engine::Ref<engine::GameObject> loading;  // loading overlay
    engine::Ref<engine::GameObject> storepage, shoppage;
    engine::Ref<engine::GameObject> lcCashbtn, lcFreeCoinsbtn, cashBtn, doubleRewardbtn, flikeBtn, TryMoreBtn, unlockAllVehicles;
    engine::Ref<engine::GameObject> AwesomeImage;  // the result page's title image
    engine::Ref<engine::GameObject> LevelFailBg;   // the fail page
    engine::Ref<engine::GameObject> HomeButton;    // hidden while driving
    engine::Ref<engine::GameObject> pausebtn;      // shown while driving
    engine::Ref<engine::GameObject> pausePage;
    engine::Ref<engine::GameObject> DiscountPopUp;
    engine::Ref<engine::GameObject> sharepopup, ratepopup;

    // Texts and the double-reward button.
    engine::Ref<engine::Text> sharetext;
    engine::Ref<engine::Text> bonuscash;      // the level reward
    engine::Ref<engine::Text> availablecash;  // the player's cash
    engine::Ref<engine::Text> pack1amt, pack2amt, pack3amt, pack4amt, pack5amt;
    engine::Ref<engine::Button> doublereward;

    // The scene object "BGMusic", found at start.
    engine::Ref<engine::GameObject> bgmusic;

    // The level reward: the authored value, then lowered by ramp contacts or a fall-out draw.
    int earnedStuntCash = 800;
    // The double-reward video was asked for on this result page.
    bool _isplayeed = false;
    // The result page has paid the reward: from then on the run's reward is settled.
    [[nodiscard]] bool RewardPaid() const { return outcome_ == Outcome::Completed; }

    // The publisher's social-network page opened by the like button. A setting.
    std::string likePageUrl;

    void Awake() override;
    void Start() override;
    void OnApplicationFocus(bool focused) override;

    // The run is over: the result page animates in, the reward is paid, the level is counted.
    void ShowLCPage();
    // The fail page, then the level-failed interstitial.
    void ShowLevelFail();
    // `availablecash` shows the stored balance.
    void UpdateCash();

    // Buttons of the pages.
    void OnNextClick();
    // The same checks as OnNextClick, keyed on the same completed-level counter.
    void OnRetryClick();
    void OnHomeClick();
    void Reward2X();
    void FreeCashClick();
    void OnShareClick();
    void OnTweeterShareClick();
    void OnWhatsappShareClick();
    void OnCashClick();
    void ShowShopPage();
    void CloseShopPage();
    void OnStoreClose();
    void NoAdsClick();
    void Onunlockallclick();
    void BuyPack1();
    void BuyPack2();
    void BuyPack3();
    void BuyPack4();
    void BuyPack5();
    void OnPauseClick();
    void pauseClose();
    void pauseRetry();
    void ShowMoreGames();
    void OnLCMoreGamesClick();
    void pausemoregames();
    void OnLCLikeClick();
    void OnShareClickOnPopup();
    void OnRateClickOnPopup();
    void RateNShareCLose();

    // Timed steps.
    void Delay();         // shows the discount popup
    void LoadingFalse();  // hides the loading overlay
    void ShowSharePopup();
    void ShowRatePoup();
    void AnimateUnlockAllVehicles();

    // The completed-level counter "StuntGorvexCOunt" (created with 0 when first read).
    static std::int32_t GetLCCount();
    // Clears the state a level leaves behind in statics (the stunt-started flag and the replay
    // drive request) and undoes the pause page's time scale of 0; every way out of a level and
    // every reload of it calls this first, so the next scene never starts frozen.
    static void ClearLevelStatics();

private:
    void ResetVars();
    void MoveToGame();
    void SetCountInc();
    enum class Outcome { Playing, Completed, Failed };
    Outcome outcome_ = Outcome::Playing;  // the first ending decides the level
    // Share and rate checks at level count n; true when a popup is coming.
    bool SchedulePopups(std::int32_t n);
    void BuyProduct(int index);
};
