// Advert mediation against the six network stand-ins: which networks a request asks, in which
// order, what the slot holds at the end, and what a shown rewarded video pays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "menus/scenery.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "progress/game_manager.h"
#include "sandbox/ad_network_sandboxes.h"
#include "services/admob_handler.h"
#include "services/applovin_handler.h"
#include "services/facebook_ads_handler.h"
#include "services/hub_fixture.h"
#include "services/ironsource_handler.h"
#include "services/unity_ads_handler.h"
#include "services/vungle_handler.h"
#include "store/bridge_manager.h"

namespace {

using sandbox::AdOutcome;
// Drives the advert hub through the real network handlers, with simulated networks behind them
// whose fills, delays and outcomes come from the test profile. A test sets the network behaviour
// first, then calls Start, which boots the services, fills the configuration and empties the log.
// After that it makes requests or shows adverts and lets frames pass so the networks can answer.
// Results are read from the hub's two slots, LoadedAd and LoadedRewardedAd, from the handlers' log
// lines, the simulated screen, the toasts and the player's cash. Tests with several cases call
// NextCase before changing a network, because it sets all of them back to filling.
constexpr ADS U = ADS::ADS_UNITY, A = ADS::ADS_ADMOB, V = ADS::ADS_VUNGLE, I = ADS::ADS_IRONSOURCE, F = ADS::ADS_FACEBOOK,
              L = ADS::ADS_APPLOVIN;
constexpr ADSHOWINGTYPE NORMAL = ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL, ROTATIONAL = ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL,
                        BACKUP = ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL;

// The answer texts of every network's handler, in the order they were logged.
const std::vector<std::string> kAnswers = {"Unity Request Loaded",
                                           "Unity Request Failed",
                                           "Admob Request Loaded",
                                           "Admob Request Failed",
                                           "Vungle Request Loaded",
                                           "Vungle Ad Loaded",
                                           "Vungle Request Failed",
                                           "IronSource Request Loaded",
                                           "Ironsource interstial loaded",
                                           "IronSource Request Failed",
                                           "Facebook Ad Request Loaded",
                                           "Applovin Request Loaded",
                                           "Applovin interstial loaded",
                                           "Applovin Request Failed",
                                           "Unity Rewarded Video Request Loaded",
                                           "Unity Rewarded Video Request Failed",
                                           "Admob Rewarded Video Request Loaded",
                                           "Admob Rewarded Video Request Failed",
                                           "Vungle Rewarded Ad Loaded",
                                           "Vungle Rewarded Ad Failed",
                                           "Ironsource Rewarded Ad Loaded",
                                           "Ironsource Rewarded Ad Failed",
                                           "Facebook RewardedVideo ad loaded.",
                                           "Applovin Rewarded Ad Loaded",
                                           "AppLovin Rewarded Ad Failed",
                                           "Admob Request Still In Delay Time"};

// Keeps log order and drops lines that are not listed, so a handler text missing from kAnswers
// would go unnoticed. Facebook's failure lines are matched by their beginning, since more text may
// follow, and are turned into one fixed label each.
std::vector<std::string> Answers() {
    std::vector<std::string> out;
    for (const auto& e : engine::LogBook::Entries()) {
        if (std::find(kAnswers.begin(), kAnswers.end(), e.text) != kAnswers.end()) out.push_back(e.text);
        else if (e.text.rfind("Facebook Interstitial ad failed", 0) == 0) out.push_back("Facebook Interstitial failed");
        else if (e.text.rfind("Facebook RewardedVideo ad failed", 0) == 0) out.push_back("Facebook RewardedVideo failed");
    }
    return out;
}

// The sequence holds one answer per load: {true} fills every load and {false, true} misses the
// first and fills the second.
sandbox::AdKindBehaviour Fills(std::vector<bool> sequence, AdOutcome outcome = AdOutcome::Watched) {
    sandbox::AdKindBehaviour b;
    b.fillSequence = std::move(sequence);
    // The tests' waits rest on these two times: one second is enough for a single load to be
    // answered, and three seconds outlast a shown advert.
    b.loadLatency = 0.5;
    b.duration = 2;
    b.outcomes = {outcome};
    return b;
}

class AdMediationTest : public hub_test::HubTest {
protected:
    // Every network fills every load unless a case says otherwise.
    void SetUp() override {
        HubTest::SetUp();
        FillEverything();
    }
    // The next Start runs on a data folder of its own, every network filling every load.
    void NextCase() {
        NewCase();
        FillEverything();
    }
    void FillEverything() {
        // Replaces the behaviour of both kinds on all six networks, so a test's own settings must
        // come after this or they are lost.
        for (auto* n : Networks()) n->interstitial = n->rewarded = Fills({true});
    }
    std::vector<sandbox::AdNetworkBehaviour*> Networks() {
        auto& a = profile_.ads;
        return {&a.unity, &a.admob, &a.vungle, &a.ironsource, &a.facebook, &a.applovin};
    }
    // AppLovin is the default branch, so a value that names no network would also change AppLovin.
    sandbox::AdNetworkBehaviour& Network(ADS n) {
        auto& a = profile_.ads;
        switch (n) {
            case U: return a.unity;
            case A: return a.admob;
            case V: return a.vungle;
            case I: return a.ironsource;
            case F: return a.facebook;
            default: return a.applovin;
        }
    }

    // The service object with the six handlers and the dispatcher, every network started as
    // start-up and the store start would, and the configuration's lists as given.
    void Start(std::vector<ADS> interstitials, std::vector<ADS> rewarded, ADSHOWINGTYPE type = NORMAL, int backup = 0) {
        Boot();
        // Boot must come first, since the handlers are added to the object found here.
        engine::GameObject* go = engine::GameObject::Find("PluginManager");
        go->AddComponent<BridgeManager_Quorin>();
        go->AddComponent<UnityAdsHandler_Quorin>();
        go->AddComponent<AdmobHandler_Quorin>();
        // Both Vungle placements are set before Initialize is called on the handler further down.
        go->AddComponent<VungleAdHandler_Quorin>()->RewardedVideoPlacementID = "REWARDED";
        VungleAdHandler_Quorin::Instance->SkippableAdPlacementID = "SKIPPABLE";
        go->AddComponent<IronSourceHandler>();
        go->AddComponent<FacebookAdsHandler>();
        go->AddComponent<AppLovinAdsHandler>()->SDK_KEY = "key";
        // The components need one frame to start before they are initialised and before the
        // configuration is filled in.
        Frames(1);  // the handlers start
        Base().InterstitialAds = std::move(interstitials);
        Base().RewardVideoAds = std::move(rewarded);
        // The showing type and the backup count apply to interstitials and rewarded videos alike.
        // A test that is about one kind leaves the other list empty.
        Base().InterstitialAdsShowingType = Base().RewardedAdsShowingType = type;
        Base().BackupRotationalInterstitialAdsCount = Base().BackupRotationalRewardedAdsCount = backup;
        // No delays by default, so adverts can follow each other at once. A test about delays sets
        // its own after Start, because this line would overwrite an earlier value.
        Base().AdsDelay = {0, 0, 0};
        Base().MenuAds = {};
        UnityAdsHandler_Quorin::Instance->Initialize();
        AdmobHandler_Quorin::Instance->Initialize();
        VungleAdHandler_Quorin::Instance->Initialize();
        IronSourceHandler::Instance->Initialize();
        FacebookAdsHandler::Instance->Initialize();
        Seconds(2);  // the networks have started and loaded what they load by themselves
        // What the networks logged while starting is thrown away, so Answers() holds just what the
        // test's own requests caused.
        engine::LogBook::Clear();
    }
    // Sixty frames a second plus one, so that something due at exactly this time has happened: 0.5
    // gives 31 frames. The extra frame adds up when many short waits follow each other.
    void Seconds(double s) { Frames(static_cast<int>(s * 60) + 1); }
    // Fetched anew on each call, because Start boots the services again and a kept reference could
    // point to the previous hub.
    PluginManager& Hub() { return *PluginManager::Instance.get(); }
};

// ---------------------------------------------------------------- interstitial order

struct OrderCase {
    const char* name;
    std::vector<ADS> list;
    ADSHOWINGTYPE type;
    int backup;
    // Networks not named here keep filling every load.
    std::vector<std::pair<ADS, std::vector<bool>>> fills;  // networks that do not fill every load
    std::vector<std::string> answers;
    ADS slot;
};

// Each failure moves the request one entry on, and after the last it returns to the head. In the
// first case Vungle, Unity and AdMob fail in turn, then Vungle is asked a second time and fills,
// because its sequence is {false, true}.
TEST_F(AdMediationTest, AFailedLoadHandsTheRequestOnInListOrder) {
    const std::vector<OrderCase> cases = {
        {"normal: each fails once, back to the head",
         {V, U, A},
         NORMAL,
         0,
         {{V, {false, true}}, {U, {false}}, {A, {false}}},
         {"Vungle Request Failed", "Unity Request Failed", "Admob Request Failed", "Vungle Request Loaded"},
         V},
        {"backup: the rotation group, then each backup, then the head",
         {V, U, A, I},
         BACKUP,
         2,
         {{V, {false, true}}, {U, {false}}, {A, {false}}, {I, {false}}},
         {"Vungle Request Failed", "Unity Request Failed", "Admob Request Failed", "IronSource Request Failed",
          "Vungle Request Loaded"},
         V},
        {"the two library-thread networks and AppLovin's messages",
         {F, L, A},
         NORMAL,
         0,
         {{F, {false}}, {L, {false}}},
         {"Facebook Interstitial failed", "Applovin Request Failed", "Admob Request Loaded"},
         A},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        // Must stand between NextCase, which resets the networks, and Start, which boots with
        // them.
        for (const auto& [network, fills] : c.fills) Network(network).interstitial = Fills(fills);
        Start(c.list, {}, c.type, c.backup);

        Hub().RequestInterstitial();
        // The longest case makes five loads of at most 0.5 s each, 2.5 s in all.
        Seconds(4);

        EXPECT_EQ(Answers(), c.answers);
        EXPECT_EQ(Hub().LoadedAd, c.slot);
    }
}

// Here every network fills, so the slot shows which one each request asked first. With four
// entries and a backup count of 2, requests alternate between the first two, V and U; with a count
// of 0 there is nothing to rotate and the head is asked each time.
TEST_F(AdMediationTest, SuccessiveRequestsRotateThroughTheList) {
    struct Case {
        const char* name;
        std::vector<ADS> list;
        ADSHOWINGTYPE type;
        int backup;
        std::vector<ADS> slots;  // what each successive request fills the slot with
    };
    const std::vector<Case> cases = {
        {"rotational", {V, U, A}, ROTATIONAL, 0, {V, U, A, V}},
        {"backup-rotational walks the rotation group only", {V, U, A, I}, BACKUP, 2, {V, U, V, U}},
        {"backup-rotational with no rotation group", {V, U, A, I}, BACKUP, 0, {V, V, V}},
        {"normal always asks the head", {U, V}, NORMAL, 0, {U, U, U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        Start(c.list, {}, c.type, c.backup);
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            Hub().RequestInterstitial();
            Seconds(1);
            EXPECT_EQ(Hub().LoadedAd, c.slots[i]) << "request " << i + 1;

            // Showing the advert empties the slot, so the next request has to ask a network again
            // instead of finding one ready.
            Hub().ShowInterstialAd();
            EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NONE);
            // The advert lasts 2 s. It has to be gone before the next one is shown.
            Seconds(3);  // the advert goes
        }
    }
}

// These lists are answered without waiting for a frame, so going back to the head on each failure
// would never return to the caller. The hub makes one pass over the list and then leaves the slot
// at ADS_NEWREQUEST.
TEST_F(AdMediationTest, ListsThatWouldRestartForeverEndAfterOnePass) {
    struct Case {
        const char* name;
        std::vector<ADS> interstitials, rewarded;
        std::vector<std::string> answers;
    };
    // In the first row Unity fails and the entry after it sends the request back to the head, yet
    // Unity is asked just once. In the rewarded row the four entries give four answers, though
    // they name two networks.
    const std::vector<Case> cases = {
        {"an interstitial entry that names no network sends the request to the head",
         {U, ADS::ADS_QUORIN},
         {},
         {"Unity Request Failed"}},
        {"a head that names no network", {ADS::ADS_QUORIN}, {}, {}},
        {"rewarded networks that answer inside the request",
         {},
         {U, I, U, I},
         {"Unity Rewarded Video Request Failed", "Ironsource Rewarded Ad Failed", "Unity Rewarded Video Request Failed",
          "Ironsource Rewarded Ad Failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        profile_.ads.unity.interstitial = profile_.ads.unity.rewarded = Fills({false});
        profile_.ads.ironsource.rewarded = Fills({false});
        Start(c.interstitials, c.rewarded);
        // A row fills one of the two lists, and the empty one tells which kind of request to make.
        if (!c.interstitials.empty()) {
            Hub().RequestInterstitial();
            // No frame has run since the request, so the whole pass took place inside the call.
            EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NEWREQUEST);
        } else {
            Hub().RequestRewardedVideoAd();
            EXPECT_EQ(Hub().LoadedRewardedAd, ADS::ADS_NEWREQUEST);
        }
        EXPECT_EQ(Answers(), c.answers);
        // The slot is free: the next caller's request makes a new pass.
        engine::LogBook::Clear();
        // The same answers again show that the first pass left nothing behind that blocks or
        // shortens a later one.
        if (!c.interstitials.empty()) Hub().RequestInterstitial();
        else Hub().RequestRewardedVideoAd();
        EXPECT_EQ(Answers(), c.answers);
    }
}

TEST_F(AdMediationTest, AnAdMobEntryWithoutStartUpsInitialisationCountsAsAFailedLoad) {
    Start({A, V}, {});
    // Done after Start, which initialises AdMob along with the other networks. The request must
    // then pass to Vungle rather than stop at AdMob.
    AdmobHandler_Quorin::Instance->interstitial.reset();  // start-up never made it
    Hub().RequestInterstitial();
    Seconds(1);
    EXPECT_EQ(Answers(), (std::vector<std::string>{"Admob Request Failed", "Vungle Request Loaded"}));
    EXPECT_EQ(Hub().LoadedAd, V);
}

// The delay is not treated as a failed load, so Vungle is not asked although it is next in the
// list. With a delay of 30 and 5 already gone, 25 s remain, and the load itself takes 0.5 s more.
TEST_F(AdMediationTest, AnAdMobRequestWithinTheAdvertDelayIsMadeAgainWhenTheDelayIsOver) {
    Start({A, V}, {});
    Base().AdsDelay.AdToAdDelay = 30;
    Hub().lastShown = 5;
    Hub().RequestInterstitial();
    Seconds(1);
    EXPECT_EQ(Answers(), std::vector<std::string>{"Admob Request Still In Delay Time"});
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NEWREQUEST);  // free for a later request
    // About 21 s after the request, still inside the 25 s wait.
    Seconds(20);
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NEWREQUEST);
    // Asked again as soon as the delay is over, AdMob fills it.
    Seconds(6);
    // About 27 s after the request, past the 25.5 s at which AdMob's load is answered.
    EXPECT_EQ(Hub().LoadedAd, A);
}

TEST_F(AdMediationTest, NoInterstitialOverARewardedVideo) {
    // One second longer than the usual video, so it is still up when the interstitial is tried
    // half a second in.
    Network(V).rewarded.duration = 3;
    Start({U}, {V});
    Hub().RequestInterstitial();
    Hub().RequestRewardedVideoAd();
    Seconds(1);
    ASSERT_EQ(Hub().LoadedAd, U);
    Hub().ShowRewardedVideoAd(RewardType_Quorin::Coins);
    Seconds(0.5);
    Hub().ShowInterstialAd();  // the level's delay ends while the video is up
    // The refused call must leave the slot as it was. Emptying it would lose a loaded advert that
    // nobody saw.
    EXPECT_EQ(Hub().LoadedAd, U) << "the interstitial waits for the next page";
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 1);
    // 4.5 s after the video began, well past its 3 s, so the same call now succeeds.
    Seconds(4);
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 0);
    Hub().ShowInterstialAd();
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NONE);
    Seconds(0.2);
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 1);
}

TEST_F(AdMediationTest, NoAdvertsAfterTheNoAdsPackAndNoneOffline) {
    Start({V}, {V});
    Data().NoadsPurchased = true;
    Hub().RequestInterstitial();
    Seconds(1);
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_LOADING) << "Vungle declines";
    // The slot is filled by hand because the request above did not fill it. This tests the refusal
    // to show on its own, apart from the refusal to load.
    Hub().LoadedAd = V;
    Hub().ShowInterstialAd();
    EXPECT_EQ(Hub().LoadedAd, V) << "nothing is shown after the no-ads pack";
    EXPECT_TRUE(sandbox::AdScreen::Events().empty());

    // Offline, the rewarded request does not even mark the slot as loading, and showing tells the
    // player about the network rather than about missing adverts.
    PluginManager::isInternetAvailable = false;
    Hub().RequestRewardedVideoAd();
    Seconds(1);
    EXPECT_EQ(Hub().LoadedRewardedAd, ADS::ADS_NONE);
    Hub().ShowRewardedVideoAd(RewardType_Quorin::Coins);
    EXPECT_EQ(services_.native->Texts(sandbox::DeviceEventKind::Toast), std::vector<std::string>{"Network Not Available"});
}

TEST_F(AdMediationTest, WithoutAConfigurationNothingIsRequestedOrShown) {
    Start({V}, {V});
    // Removed after Start, which writes the lists into this object. Each of the three calls has to
    // cope with its absence.
    ServerDataHandler::Instance->BaseData.reset();
    Hub().RequestInterstitial();
    Hub().RequestRewardedVideoAd();
    Hub().ShowInterstialAd();
    Seconds(1);
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NONE);
    EXPECT_EQ(Hub().LoadedRewardedAd, ADS::ADS_NONE);
    EXPECT_TRUE(Answers().empty());
}

// ---------------------------------------------------------------- rewarded videos

TEST_F(AdMediationTest, EveryOutcomeOfEveryNetworkPaysRightAndLeavesTheNextRequestAnAdvert) {
    struct Case {
        ADS network;
        AdOutcome outcome;
        // The cash expected from one showing. A reward reported twice is paid once, and one that
        // arrives after the video was closed is still paid.
        int paid;
        bool firstLoadFills = true;  // false: no fill at the first request (the pass finds nothing)
    };
    using O = AdOutcome;
    // Each network gets a watched video, one closed early, one reported twice, one that fails, and
    // a first load without fill. AdMob also has the reward that comes after closing, and Facebook
    // and AppLovin have the one that is not validated.
    const std::vector<Case> cases = {
        {U, O::Watched, 500},        {U, O::ClosedEarly, 0},
        {U, O::ReportedTwice, 500},  {U, O::Failed, 0},
        {U, O::Watched, 500, false}, {A, O::Watched, 500},
        {A, O::ClosedEarly, 0},      {A, O::ReportedTwice, 500},
        {A, O::Failed, 0},           {A, O::ClosedBeforeReward, 500},
        {A, O::Watched, 500, false}, {V, O::Watched, 500},
        {V, O::ClosedEarly, 0},      {V, O::ReportedTwice, 500},
        {V, O::Failed, 0},           {V, O::Watched, 500, false},
        {I, O::Watched, 500},        {I, O::ClosedEarly, 0},
        {I, O::ReportedTwice, 500},  {I, O::Failed, 0},
        {I, O::Watched, 500, false}, {F, O::Watched, 500},
        {F, O::NotValidated, 0},     {F, O::ClosedEarly, 0},
        {F, O::ReportedTwice, 500},  {F, O::Failed, 0},
        {F, O::Watched, 500, false}, {L, O::Watched, 500},
        {L, O::ReportedTwice, 500},  {L, O::ClosedEarly, 0},
        {L, O::NotValidated, 0},     {L, O::Failed, 0},
        {L, O::Watched, 500, false},
    };
    // The longest the hub may take to have a video ready again after any outcome.
    const double longest =
        PluginManager::kLongestVideoSeconds + PluginManager::kUnansweredSeconds + PluginManager::kRetrySeconds + 5;
    // Looks every half second and stops as soon as the slot holds the network, so quick cases
    // don't wait the full time. The slot is read once more after the loop, so a video that became
    // ready in the last step still counts.
    const auto readyWithin = [&](ADS network, double seconds) {
        for (double waited = 0; waited < seconds && Hub().LoadedRewardedAd != network; waited += 0.5) Seconds(0.5);
        return Hub().LoadedRewardedAd == network;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sandbox::ToString(c.outcome)) + " on network " + std::to_string(static_cast<int>(c.network)) +
                     (c.firstLoadFills ? "" : ", first load not filled"));
        NextCase();
        Network(c.network).rewarded =
            Fills(c.firstLoadFills ? std::vector<bool>{true} : std::vector<bool>{false, true}, c.outcome);
        Start({}, {c.network});
        Hub().RequestRewardedVideoAd();
        Seconds(1);
        // A load without fill hands the request on (a network that answers within the request
        // ends the pass, which is asked again after the retry wait); either way it fills next.
        if (!c.firstLoadFills) {
            EXPECT_TRUE(readyWithin(c.network, PluginManager::kRetrySeconds + 5));
        }
        // Stops here if no video is ready, because the payment checks below would then say nothing
        // about the outcome.
        ASSERT_EQ(Hub().LoadedRewardedAd, c.network);
        const int before = GameManager::GetAvailableCash();

        Hub().ShowRewardedVideoAd(RewardType_Quorin::Coins);
        // The slot is emptied as soon as the video is shown, before its outcome is known.
        EXPECT_EQ(Hub().LoadedRewardedAd, ADS::ADS_NONE);
        // Longer than the 2 s video, so its closing and any second report have arrived before the
        // cash is compared.
        Seconds(4);

        EXPECT_EQ(GameManager::GetAvailableCash() - before, c.paid);
        const auto toasts = services_.native->Texts(sandbox::DeviceEventKind::Toast);
        // Counts this one message, so a reward announced twice fails even if the cash is right.
        // Other toasts are allowed.
        EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "500 Cash Added Successfully"), c.paid ? 1 : 0);
        EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 0);
        // Whatever the outcome, the slot does not stay dead: the next video is ready in time.
        EXPECT_TRUE(readyWithin(c.network, longest)) << "slot " << static_cast<int>(Hub().LoadedRewardedAd);
    }
}

// A loaded video must not be replaced or asked for again. Both networks would fill, so an unwanted
// second request would show in the log or in the slot.
TEST_F(AdMediationTest, ARewardedRequestWhileAVideoIsReadyDoesNothing) {
    Start({}, {V, U});
    Hub().RequestRewardedVideoAd();
    Seconds(1);
    ASSERT_EQ(Hub().LoadedRewardedAd, V);
    engine::LogBook::Clear();
    Hub().RequestRewardedVideoAd();
    Hub().RequestRewardedVideoAd(1);
    Seconds(1);
    EXPECT_EQ(Hub().LoadedRewardedAd, V);
    EXPECT_TRUE(Answers().empty());
}

// No request is made first, so the slot holds no video when the player asks for one.
TEST_F(AdMediationTest, NoReadyVideoTellsThePlayerAndPaysNothing) {
    Start({}, {V});
    const int before = GameManager::GetAvailableCash();
    Hub().ShowRewardedVideoAd(RewardType_Quorin::Coins);
    Seconds(1);
    EXPECT_EQ(services_.native->Texts(sandbox::DeviceEventKind::Toast), std::vector<std::string>{"No Ads please try later..."});
    EXPECT_EQ(GameManager::GetAvailableCash(), before);
}

// Library-thread reports (AdMob, Audience Network) reach the hub only through the main-loop
// queue: while nothing drains it, the slot does not change however long the library has reported.
TEST_F(AdMediationTest, LibraryThreadReportsReachTheHubOnlyThroughTheMainLoopQueue) {
    for (ADS network : {A, F}) {
        SCOPED_TRACE(static_cast<int>(network));
        NextCase();
        Start({}, {network});
        engine::GameObject* services = engine::GameObject::Find("PluginManager");
        // Takes away the component that drains the queue; the frame after it lets the removal take
        // effect before the request is made.
        engine::GameObject::Destroy(services->GetComponent<MainThread>());
        Frames(1);

        Hub().RequestRewardedVideoAd();
        Seconds(2);
        // Two seconds are far more than the 0.5 s load, so the report has been made and just not
        // delivered. The slot therefore still says loading.
        EXPECT_GT(MainThread::PendingCount(), 0u) << "the library's report waits in the queue";
        EXPECT_EQ(Hub().LoadedRewardedAd, ADS::ADS_LOADING);

        // A new component delivers reports queued before it existed, so the queue does not belong
        // to the component that was destroyed.
        services->AddComponent<MainThread>();
        Frames(2);
        EXPECT_EQ(Hub().LoadedRewardedAd, network);
    }
}

// ---------------------------------------------------------------- level interstitials

TEST_F(AdMediationTest, WithAlternationEveryOtherLevelFailureShowsAnInterstitial) {
    // The flag is set after Start so that it goes into the configuration this boot uses.
    Start({V}, {});
    Base().isalterAds = true;
    int called = 0;
    for (int failure = 1; failure <= 5; ++failure) {
        // Failure 2 would show nothing anyway, because its number is even. Its effect is seen at
        // failure 3: had the offline one not been counted, 3 would be the second failure and show
        // nothing.
        PluginManager::isInternetAvailable = failure != 2;  // a failure without internet counts too
        // Emptied for each failure, otherwise the line logged by the first would be found in every
        // later turn.
        engine::LogBook::Clear();
        Hub().ShowLevelFailedInterstitialAd();
        const auto& log = engine::LogBook::Entries();
        const bool shown = std::any_of(log.begin(), log.end(), [](const auto& e) { return e.text == "Level Failed Ad Called"; });
        EXPECT_EQ(shown, failure % 2 == 1) << "failure " << failure;
        called += shown;
    }
    // Failures 1, 3 and 5.
    EXPECT_EQ(called, 3);
    EXPECT_EQ(PluginManager::LevelFailCount.get(), 5);
}

TEST_F(AdMediationTest, TheLevelCompletedInterstitialComesAfterItsDelay) {
    Start({V}, {});
    Base().AdsDelay.LevelCompletedDelay = 1;
    Hub().RequestInterstitial();
    Seconds(1);
    ASSERT_EQ(Hub().LoadedAd, V);
    Hub().ShowLevelCompletedInterstitialAd();
    // 55 frames, short of the 60 that make up the one-second delay. The next wait adds 13, which
    // gives 68 and passes it.
    Seconds(0.9);
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 0);
    Seconds(0.2);
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 1);
    EXPECT_EQ(Hub().LoadedAd, ADS::ADS_NONE);
}

// The mission scene keeps its ramps' look but, like every level, asks for the interstitial its
// result page shows: a player who only plays missions sees it too.
TEST_F(AdMediationTest, EveryLevelSceneAsksForTheInterstitialItsResultPageShows) {
    for (const std::string scene : {"GRGame", "GRGame_TaskMode"}) {
        SCOPED_TRACE(scene);
        Start({V}, {});
        ASSERT_EQ(Hub().LoadedAd, ADS::ADS_NONE);
        // The scene holds nothing but this component, and the test makes no request of its own, so
        // the advert in the slot comes from the scene being loaded.
        engine::SceneRegistry::Register(scene, 72, [] { engine::GameObject::Create("Scenery")->AddComponent<MaterialChange>(); });
        engine::SceneManager::LoadScene(scene);
        Seconds(1);
        EXPECT_EQ(Hub().LoadedAd, V);
        Hub().ShowLevelCompletedInterstitialAd();
        // Half a second is enough because Start sets all advert delays to zero.
        Seconds(0.5);
        EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 1);
    }
}

}  // namespace
