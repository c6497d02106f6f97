// The opening advert: which network start-up prepares by the first opening-advert entry, the
// house advert's picture (downloaded at most once a day per promoted game), the base scene's
// choice of what to show, and that it always moves on to the menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "progress/game_data_handler.h"
#include "progress/pref_keys.h"
#include "sandbox/ad_networks.h"
#include "services/menu_ad_handler.h"
#include "services/plugin_manager.h"
#include "services/quorin_ad_handler.h"
#include "startup_support.h"

using startup_test::At;
using startup_test::StartupTest;

namespace {

// Shared steps for the opening-advert tests. Settings, served files and the device clock are set
// first, Boot starts a run, and StepUntil or ReachMenu advances it until a condition holds.
// Pictures and preferences stay on the device between boots within a test, which several tests use
// to play a second start.
class OpeningAdvertTest : public StartupTest {
protected:
    // The house advert leads: start-up prepares its picture before leaving.
    void ServeHouseAdvertFirst(std::vector<ADS> menuAds = {ADS::ADS_QUORIN, ADS::ADS_ADMOB}) {
        ::BaseData base = ServedBase();
        // The order of this list decides the behaviour: the first entry determines what start-up
        // prepares, and the base scene goes through the entries in turn.
        base.MenuAds = std::move(menuAds);
        Serve(base);
        Serve(ServedCommon());
    }
    std::string Picture() const { return dataDir() + "/quorin_ad.jpg"; }
    // Looked up anew on each call, because scene changes replace the handler; the result is null
    // in a scene that has none.
    static MenuAdHandler_Quorin* Handler() { return engine::GameObject::FindObjectOfType<MenuAdHandler_Quorin>(); }
    static bool PanelShown() {
        MenuAdHandler_Quorin* h = Handler();
        // Each pointer is checked before use, so this can be polled from the first step of a boot,
        // before the base scene exists. In the menu it simply gives false.
        return h && h->MenuAd && h->MenuAd->activeSelf();
    }
    bool ReachBaseScene() {
        return StepUntil([] { return Active() == "BaseScene" && Handler(); });
    }
    // The count runs on across boots in one test, so expected values are totals: 1, 1, 2, 3 in the
    // once-a-day test.
    int PictureRequests() const { return server_->CountRequests("/ads/quorin_ad.jpg"); }
};

}  // namespace

TEST_F(OpeningAdvertTest, AHouseAdvertFirstPreparesThePictureBeforeTheBaseSceneShowsIt) {
    ServeHouseAdvertFirst();
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    // Menu is not in the list yet, so the panel came up before the game moved on. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene"}), scenes_);
    EXPECT_TRUE(QuorinAdHandler_Quorin::Instance->isIntialized);
    EXPECT_EQ(PictureRequests(), 1);
    // The stored picture is the served one, and it is on the panel whole, pivot at the origin.
    EXPECT_EQ(engine::File::ReadAllBytes(Picture()), engine::File::ReadAllBytes(root_ + "/ads/quorin_ad.jpg"));
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::previous_pkg), "com.quorin.cityjumper");
    // The full date and time of the download is stored, together with the promoted package above;
    // later starts use both to decide whether the picture still serves.
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::last_download_time), At(2030, 6, 1).ToString());
    const auto& sprite = Handler()->menuAd->sprite;
    ASSERT_TRUE(sprite && sprite->texture);
    EXPECT_EQ(sprite->texture->width(), 128);
    EXPECT_EQ(sprite->texture->height(), 72);
    EXPECT_EQ(sprite->rect.width, 128);
    EXPECT_EQ(sprite->pivot.x, 0);
    EXPECT_EQ(sprite->pivot.y, 0);
    EXPECT_TRUE(MenuAdHandler_Quorin::isAdLoaded);

    // The advert stays until the player acts: a tap opens the promoted game's store page,
    // the close button moves on.
    Settle();
    // After settling, the scene is still the same, so no timer closes the house advert.
    EXPECT_EQ(Active(), "BaseScene");
    Handler()->OnAdClick();
    EXPECT_EQ(engine::Application::OpenedURLs().back(), "market://details?id=com.quorin.cityjumper");
    engine::GameObject* close = Handler()->MenuAd->transform()->Find("Close")->gameObject();
    // The button is pressed through its own component, so this also checks that the scene has
    // Close wired to something that leads to the menu.
    ASSERT_TRUE(close->GetComponent<engine::Button>()->Press());
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);

    // Back in the base scene later in the run: no second opening advert.
    engine::SceneManager::LoadScene("BaseScene");
    // Three scenes were loaded before; this load is the fourth and the menu the fifth. A second
    // advert would hold the game at four and the wait would fail.
    ASSERT_TRUE(StepUntil([this] { return scenes_.size() == 5; }));
    EXPECT_EQ(scenes_.back(), "Menu");
}

// Four starts on one device, with the running request total after each. The day limit and the
// promoted package are varied separately, so each is seen to cause a download by itself.
TEST_F(OpeningAdvertTest, ThePictureIsDownloadedAtMostOnceADayPerPromotedGame) {
    ServeHouseAdvertFirst();
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    EXPECT_EQ(PictureRequests(), 1);

    // Almost a full day after the first start, but on the same date, so the total stays at 1.
    deviceClock_ = At(2030, 6, 1, 23, 59, 0);  // later the same day: the stored picture serves
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    EXPECT_EQ(PictureRequests(), 1);

    // Just two minutes after the previous start. The calendar date counts, not the hours elapsed,
    // so the total goes to 2.
    deviceClock_ = At(2030, 6, 2, 0, 1, 0);  // the next day
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    EXPECT_EQ(PictureRequests(), 2);

    ::CommonData common = ServedCommon();  // another promoted game, the same day
    // The picture's address stays the same and only the package changes, so the third request
    // comes from the new package and not from a new link.
    common.MenuAd.QuorinAd.PackageName = "com.quorin.skytrials";
    Serve(common);
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    EXPECT_EQ(PictureRequests(), 3);
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::previous_pkg), "com.quorin.skytrials");
}

TEST_F(OpeningAdvertTest, PortraitGamesTakeThePortraitPicture) {
    ServeHouseAdvertFirst();
    ::CommonData common = ServedCommon();
    // The same image is served under a second path, so the request counts tell which of the two
    // links was used.
    Serve("/ads/portrait.jpg", *engine::File::ReadAllText(root_ + "/ads/quorin_ad.jpg"));
    common.MenuAd.QuorinAd.Portrait_Link = Url("/ads/portrait.jpg");
    Serve(common);
    settings_.Set("PluginManager.isPotraitGame", "true");
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    EXPECT_EQ(server_->CountRequests("/ads/portrait.jpg"), 1);
    // The landscape picture must not be fetched as well.
    EXPECT_EQ(PictureRequests(), 0);
}

TEST_F(OpeningAdvertTest, AnHttpsPictureAddressIsNeverDowngradedToPlainHttp) {
    ServeHouseAdvertFirst();
    ::CommonData common = ServedCommon();
    // The picture really is available over plain http, so a count of zero below means that no such
    // request was made, not that the file was missing. The https address is built by cutting the
    // four letters of http from the served one and putting https in front.
    Serve("/ads/portrait.jpg", *engine::File::ReadAllText(root_ + "/ads/quorin_ad.jpg"));
    // The loopback server speaks plain http only, so a downgraded request would reach it.
    common.MenuAd.QuorinAd.Portrait_Link = "https" + Url("/ads/portrait.jpg").substr(4);
    Serve(common);
    settings_.Set("PluginManager.isPotraitGame", "true");
    Boot();
    // The https download can't succeed against this server, and the start must still get to the
    // menu.
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ(server_->CountRequests("/ads/portrait.jpg"), 0);
}

// Two starts with the same served list: first with nothing on the device, then with a usable
// picture there. AdMob leads both times, so neither start requests the picture.
TEST_F(OpeningAdvertTest, AdMobFirstLeavesAtOnceAndTheBaseSceneTriesTheNextEntry) {
    // The reference list [2, 0]: no picture is prepared; in the base scene no AdMob advert is
    // loaded, and the house advert has no picture on the device, so the game moves on.
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);
    EXPECT_EQ(PictureRequests(), 0);
    EXPECT_FALSE(QuorinAdHandler_Quorin::Instance->isIntialized);
    // The flag is set although nothing was shown: it marks the opening-advert step as done, not an
    // advert as seen.
    EXPECT_TRUE(MenuAdHandler_Quorin::isAdLoaded);

    // With the promoted game's picture already on the device the house advert after the AdMob
    // entry is shown.
    ASSERT_TRUE(engine::File::WriteAllBytes(Picture(), *engine::File::ReadAllBytes(root_ + "/ads/quorin_ad.jpg")));
    // A picture file alone isn't enough. The stored package must name the game now promoted, or
    // the picture is taken to belong to another one.
    engine::PlayerPrefs::SetString(PrefKeys::previous_pkg, "com.quorin.cityjumper");
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    // The index counts from zero: entry 0, AdMob, had nothing to show, so the house advert at
    // entry 1 is on the panel.
    EXPECT_EQ(Handler()->PresentAdIndex, 1);
    EXPECT_EQ(PictureRequests(), 0);
}

// Runs through lists and device states that should leave nothing to show. All share one result,
// the three scenes in order with no panel left, so a new case needs only its inputs.
TEST_F(OpeningAdvertTest, TheBaseSceneAlwaysReachesTheMenu) {
    const std::vector<uint8_t> picture = *engine::File::ReadAllBytes(root_ + "/ads/quorin_ad.jpg");
    struct Case {
        std::string name;
        std::vector<ADS> menuAds;
        bool pictureOnDevice;
        std::vector<std::string> installed;
        std::vector<std::string> exclude;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, true, {}, {}},
        {"only AdMob", {ADS::ADS_ADMOB, ADS::ADS_ADMOB}, true, {}, {}},
        {"a network the base scene does not show", {ADS::ADS_UNITY, ADS::ADS_QUORIN}, true, {}, {}},
        {"a slot state in the list", {ADS::ADS_NONE}, true, {}, {}},
        {"house advert without a picture", {ADS::ADS_ADMOB, ADS::ADS_QUORIN}, false, {}, {}},
        {"promoted game installed", {ADS::ADS_ADMOB, ADS::ADS_QUORIN}, true, {"com.quorin.cityjumper"}, {}},
        {"this game excluded", {ADS::ADS_ADMOB, ADS::ADS_QUORIN}, true, {}, {"com.other", "com.stuntline.game"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::BaseData base = ServedBase();
        base.MenuAds = c.menuAds;
        Serve(base);
        ::CommonData common = ServedCommon();
        // An empty exclude means keep the list from ServedCommon; it does not clear that list.
        if (!c.exclude.empty()) common.MenuAd.excludeMenuAds = c.exclude;
        Serve(common);
        // The file would otherwise survive from the case before, so it is deleted first and
        // written again only where the case wants it.
        engine::File::Delete(Picture());
        if (c.pictureOnDevice) {
            ASSERT_TRUE(engine::File::WriteAllBytes(Picture(), picture));
        }
        // Assigned in each case, even when empty, so a package installed for one case is gone in
        // the next.
        device_.installedPackages = c.installed;
        Boot();
        ASSERT_TRUE(ReachMenu());
        // The list holds this run's scenes alone, since Boot starts it afresh for each case.
        EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);
        EXPECT_FALSE(PanelShown());
        // The local game data was reloaded on the way.
        EXPECT_TRUE(GameDataHandler::Instance && GameDataHandler::Instance->GameData);
    }
}

TEST_F(OpeningAdvertTest, AStoredPictureThatIsNotAPictureIsPassedOver) {
    // AdMob leads so that start-up doesn't prepare the house picture, which could replace the bad
    // file written next.
    ServeHouseAdvertFirst({ADS::ADS_ADMOB, ADS::ADS_QUORIN});
    ASSERT_TRUE(engine::File::WriteAllText(Picture(), "not a picture at all"));
    Boot();
    // With the package matching, the picture isn't rejected as another game's, so its content is
    // what gets tested.
    engine::PlayerPrefs::SetString(PrefKeys::previous_pkg, "com.quorin.cityjumper");
    ASSERT_TRUE(ReachMenu());
    EXPECT_FALSE(PanelShown());
    // The log line tells this outcome apart from the other ways of reaching the menu without a
    // panel.
    EXPECT_TRUE(engine::LogBook::Contains("is not a picture; going on without it"));
}

TEST_F(OpeningAdvertTest, AFailedPictureDownloadDoesNotHoldTheStartUp) {
    ServeHouseAdvertFirst();
    ::CommonData common = ServedCommon();
    // Nothing is served at this address, so the download fails while the rest of the start-up data
    // arrives normally.
    common.MenuAd.QuorinAd.Landscape_Link = Url("/ads/gone.jpg");
    Serve(common);
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);
    EXPECT_TRUE(engine::LogBook::Contains("The house advert picture could not be downloaded from " + Url("/ads/gone.jpg")));
    // The flag means that preparing has finished, whether or not a picture came; start-up would
    // have nothing to go on if it stayed false after a failure.
    EXPECT_TRUE(QuorinAdHandler_Quorin::Instance->isIntialized);
    EXPECT_FALSE(engine::File::Exists(Picture()));
    // A failed try must leave no download time, or it would pass for the day's download.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(PrefKeys::last_download_time));
}

TEST_F(OpeningAdvertTest, APictureLeftFromAnotherPromotedGameIsNeverShownForANewOne) {
    ServeHouseAdvertFirst();
    Boot();
    // This first run leaves both the picture and its package name on the device, the state that
    // the second run has to cope with.
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));  // the picture of the game promoted first

    ::CommonData common = ServedCommon();  // a new promoted game whose picture does not come
    common.MenuAd.QuorinAd.PackageName = "com.quorin.skytrials";
    common.MenuAd.QuorinAd.Landscape_Link = Url("/ads/gone.jpg");
    Serve(common);
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_TRUE(engine::File::Exists(Picture())) << "the old picture stays on the device";
    // The stored package changes only with a successful download. It still names the old game, and
    // that mismatch with the newly promoted one keeps the old picture off the panel.
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::previous_pkg), "com.quorin.cityjumper");
    EXPECT_FALSE(PanelShown());
    // Showing the old picture would also let a tap lead to the wrong store page; here no page was
    // opened.
    EXPECT_TRUE(engine::Application::OpenedURLs().empty());
}

TEST_F(OpeningAdvertTest, GoingToTheBackgroundWhileTheAdvertShowsClosesIt) {
    ServeHouseAdvertFirst();
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    // Pausing is the only thing done here: no tap and no press on Close, yet the game moves on to
    // the menu.
    world().SetApplicationPaused(true);
    ASSERT_TRUE(ReachMenu());
    EXPECT_FALSE(PanelShown());
}

TEST_F(OpeningAdvertTest, ANewCrossPromotionVersionStartsTheDownloadOfEveryPromotedGame) {
    // The second pass runs on the device state left by the first, so it needs a version different
    // from the stored one: 3 for landscape, then 4 for portrait.
    for (const bool portrait : {false, true}) {
        SCOPED_TRACE(portrait ? "portrait" : "landscape");
        ServeHouseAdvertFirst();
        ::CommonData common = ServedCommon();
        common.MiniMoreGames.version = portrait ? 4 : 3;
        Serve(common);
        settings_.Set("PluginManager.isPotraitGame", portrait ? "true" : "false");
        Boot();
        const std::vector<std::string> names = {"megaramps", "cityjumper", "skytrials"};
        // Each game has a picture for the orientation plus an _I.png file, so the wait covers
        // three games times two files, six paths in a pass.
        const std::string picture = portrait ? ".jpg" : "_L.jpg";
        ASSERT_TRUE(StepUntil([&] {
            for (const auto& n : names)
                if (server_->CountRequests("/moregames/" + n + picture) < 1 ||
                    server_->CountRequests("/moregames/" + n + "_I.png") < 1)
                    return false;
            return true;
        }));
        // Requests reaching the server don't yet mean that the record was updated, so the new
        // version is waited for separately before the list is compared.
        ASSERT_TRUE(
            StepUntil([&] { return GameDataHandler::Instance->GameData->miniMoregamesVersion == common.MiniMoreGames.version; }));
        EXPECT_EQ(GameDataHandler::Instance->GameData->miniMoregames, common.MiniMoreGames.miniGamesPkg);
        // The player closes the advert: the base scene reloads the record from the file, which
        // already holds the downloaded list.
        ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
        ASSERT_TRUE(engine::UI::PressButton("Close"));
        ASSERT_TRUE(ReachMenu());
        EXPECT_EQ(GameDataHandler::Instance->GameData->miniMoregamesVersion, common.MiniMoreGames.version);
        EXPECT_EQ(GameDataHandler::Instance->GameData->miniMoregames, common.MiniMoreGames.miniGamesPkg);
    }
    // The same version again: nothing is downloaded.
    const auto before = server_->Requests().size();
    Boot();
    ASSERT_TRUE(StepUntil([] { return PanelShown(); }));
    Settle();
    const auto requests = server_->Requests();
    // The start must have made some requests, or the loop below would check nothing.
    ASSERT_GT(requests.size(), before);
    // Looks only at requests made after the mark, since the earlier ones do include promoted
    // games' files.
    for (auto r = requests.begin() + static_cast<std::ptrdiff_t>(before); r != requests.end(); ++r)
        EXPECT_EQ(r->path.find("/moregames/"), std::string::npos) << r->path;
}

namespace {

// The AdMob stand-in for one test; the other start-up tests run without the network.
struct AdMobOnTheDevice {
    // Keeps what InstallAdNetworks returns for as long as the test's object lives.
    sandbox::SandboxAdNetworks networks;
    explicit AdMobOnTheDevice(double loadLatency) {
        sandbox::AdsProfile ads;
        // The other five networks are switched off, so an advert seen in these tests can come only
        // from AdMob.
        for (auto* n : {&ads.unity, &ads.vungle, &ads.ironsource, &ads.facebook, &ads.applovin}) n->enabled = false;
        ads.admob.interstitial.fillSequence = {true};
        ads.admob.interstitial.loadLatency = loadLatency;
        // The advert ends by itself after this time, which lets a test reach the menu without
        // pressing anything.
        ads.admob.interstitial.duration = 2;
        networks = sandbox::InstallAdNetworks(ads);
    }
    // Removal is in the destructor so that it also happens when a failed ASSERT leaves the test
    // early; otherwise the networks would stay installed for later tests.
    ~AdMobOnTheDevice() { sandbox::UninstallAdNetworks(); }
};

TEST_F(OpeningAdvertTest, AdMobFirstWaitsForItsInterstitialAndShowsItAsTheOpeningAdvert) {
    // Installed before Boot, so the network is there when start-up first asks for it. The result
    // comes after 1.5 seconds.
    AdMobOnTheDevice admob(1.5);
    Boot();
    ASSERT_TRUE(ReachBaseScene());
    EXPECT_GE(engine::Time::time(), 1.5) << "start-up waited for AdMob's first result";
    // Exactly one full-screen advert may be up, with the base scene still active beneath it.
    ASSERT_TRUE(StepUntil([] { return sandbox::AdScreen::FullScreenShown() == 1; }));
    EXPECT_EQ(Active(), "BaseScene");
    EXPECT_TRUE(MenuAdHandler_Quorin::isAdLoaded);
    EXPECT_EQ(PluginManager::Instance->LoadedAd, ADS::ADS_NONE) << "the opening advert is used up";
    // Closing the advert moves the player on.
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);
    // The count is back to zero in the menu, so the advert was closed and not merely left behind
    // by the scene change.
    EXPECT_EQ(sandbox::AdScreen::FullScreenShown(), 0);
}

TEST_F(OpeningAdvertTest, AnAdMobThatNeverAnswersHoldsStartUpOnlyUntilTheTimeLimit) {
    // The result would take 60 seconds against a limit of 2, so within this test it is as good as
    // none.
    AdMobOnTheDevice admob(60);
    ASSERT_TRUE(settings_.Set("PluginManager.requestTimeOut", "2"));
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ((std::vector<std::string>{"PluginManager", "BaseScene", "Menu"}), scenes_);
    // Together with the log line below, this shows that start-up used its whole waiting time and
    // didn't skip AdMob at once.
    EXPECT_GE(engine::Time::time(), 2.0);
    // The count is exact: giving up is logged once, not on each step after the limit.
    EXPECT_EQ(engine::LogBook::Count("AdMob gave no first interstitial result in time; start-up goes on without it"), 1);
}

}  // namespace
