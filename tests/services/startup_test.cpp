// The start-up sequence over real HTTP: probe, documents with their packaged fallbacks, network
// time, version check and update dialog, install counter, offline start.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/time.h"
#include "progress/pref_keys.h"
#include "services/quorin_lib_handler.h"
#include "services/track_installs_handler.h"
#include "startup_support.h"

using engine::DateTime;
using sandbox::DeviceEventKind;
using startup_test::At;
using startup_test::StartupTest;
using startup_test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Boot registers its scene callback before it boots the hub, so the first scene is recorded too.
// Tests compare the whole list, which means an extra, repeated or reordered scene load fails as
// well as a missing one.
const std::vector<std::string> kOnline = {"PluginManager", "BaseScene", "Menu"};
const std::vector<std::string> kOffline = {"PluginManager", "Menu"};

}  // namespace

TEST_F(StartupTest, OnlineStartUpLoadsBothDocumentsAndGoesThroughTheBaseSceneToTheMenu) {
    ::CommonData common = ServedCommon();
    // The marker values tell a served document from a packaged one, so the equality checks below
    // cannot be met by a fallback copy.
    common.MoreGames = "served.common";
    ::BaseData base = ServedBase();
    base.Promo.PromoCode = "SERVED";
    // This delay is the 12 in the lastShown bounds below. It must stay in step with them.
    base.AdsDelay.AdToAdDelay = 12;
    Serve(common);
    Serve(base);
    Boot();
    EXPECT_EQ(Hub().currentDateTime, DateTime());  // the zero date until the time has come
    ASSERT_TRUE(ReachMenu());

    EXPECT_EQ(scenes_, kOnline);
    EXPECT_TRUE(PluginManager::isInternetAvailable);
    ASSERT_TRUE(Loader().CommonData && Loader().BaseData);
    EXPECT_EQ(*Loader().CommonData, common);
    EXPECT_EQ(*Loader().BaseData, base);
    EXPECT_TRUE(Loader().isInitilized);
    // Set to the delay when the base document arrived, then grown by every frame.
    EXPECT_GE(Hub().lastShown, 12.0f);
    // The document arrives after the run has begun, so lastShown can have grown by no more than
    // the whole game time. At 0.5 s of game time the accepted range is 12.0 up to 12.6; the 0.1 is
    // slack.
    EXPECT_LT(Hub().lastShown, 12.0f + static_cast<float>(engine::Time::time()) + 0.1f);
    // The exit page was prepared with the served address.
    const auto pages = library_->Texts(DeviceEventKind::WebPageLoaded);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], common.ExitPage.Landscape_Link);
    // The counts are exact, so a repeated fetch in the base scene or the menu would fail here even
    // though the loaded documents would look the same.
    EXPECT_EQ(server_->CountRequests("/CommonData.json"), 1);
    EXPECT_EQ(server_->CountRequests("/BaseData.json"), 1);
    EXPECT_EQ(server_->CountRequests("/online.txt"), 1);
    // The service object outlives both scene loads; the language manager came with it.
    EXPECT_TRUE(engine::GameObject::Find("PluginManager"));
    // Exactly one match also rules out a second language manager being created by a later scene
    // load.
    EXPECT_EQ(engine::GameObject::FindAllByName("LanguageManager").size(), 1u);
}

// The two documents are varied independently through their address settings, while the sound files
// stay in place on the server. Each row covers a different kind of failure: an absent file, a
// refused connection, a body that is not JSON, JSON that is not an object, and a reply over the
// size limit.
TEST_F(StartupTest, EachDocumentFallsBackToItsPackagedCopyOnItsOwn) {
    ::CommonData common = ServedCommon();
    common.MoreGames = "served.common";
    ::BaseData base = ServedBase();
    base.Promo.PromoCode = "SERVED";
    Serve(common);
    Serve(base);
    Serve("/garbage.json", "<html>502 Bad Gateway</html>");
    Serve("/list.json", "[1, 2, 3]");
    ::CommonData huge = common;  // a sound document, but far larger than any document may be
    // 2 << 20 is 2,097,152 characters, eight times the limit of 262,144 bytes named in the message
    // checked at the end. The document stays valid JSON, so size is the reason it is refused.
    huge.MoreGames = std::string(2 << 20, 'x');
    Serve("/huge.json", huge.ToJson());
    const std::string refused = "http://127.0.0.1:" + std::to_string(startup_test::ClosedPort()) + "/CommonData.json";

    // The flags say which copy must end up in the loader: true for the served document, false for
    // the packaged one.
    struct Case {
        std::string commonURL, baseURL;
        bool commonServed, baseServed;
    };
    const std::vector<Case> cases = {
        {Url("/CommonData.json"), Url("/missing.json"), true, false},
        {Url("/missing.json"), Url("/BaseData.json"), false, true},
        {refused, Url("/BaseData.json"), false, true},
        {Url("/CommonData.json"), Url("/garbage.json"), true, false},  // a success that is no document
        {Url("/list.json"), Url("/missing.json"), false, false},
        {Url("/huge.json"), Url("/BaseData.json"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonURL + " + " + c.baseURL);
        // Boot installs settings_ afresh, so an address set here takes effect with the Boot that
        // follows and not before.
        settings_.Set("PluginManager.CommonDataURL", c.commonURL);
        settings_.Set("PluginManager.BaseDataURL", c.baseURL);
        Boot();
        ASSERT_TRUE(ReachMenu());
        EXPECT_EQ(scenes_, kOnline);
        ASSERT_TRUE(Loader().CommonData && Loader().BaseData);
        // Whole documents are compared, so a mix of served and packaged fields would fail. In the
        // row with the list and the missing file both sides must be the packaged copies.
        EXPECT_EQ(*Loader().CommonData, c.commonServed ? common : PackagedCommon());
        EXPECT_EQ(*Loader().BaseData, c.baseServed ? base : PackagedBase());
    }
    EXPECT_TRUE(engine::LogBook::Contains("The common document could not be loaded from " + Url("/huge.json") +
                                          " (The reply is larger than 262144 bytes)"));
}

TEST_F(StartupTest, TheUnfinishedFilesOfAnInterruptedRunAreRemovedAtTheNextStart) {
    // The endings that mark an unfinished file are .next, .tmp, and .part followed by numbers.
    const std::vector<std::string> leftovers = {"AD0.jpg.next", "AD1_I.png.next", "quorin_ad.jpg.part4242-7", "GameData.dat.tmp"};
    // The first two are finished forms of names like those above. The third has .next in the
    // middle, so a clean-up that looked for it anywhere in the name would wrongly delete the file.
    const std::vector<std::string> kept = {"AD0.jpg", "AD0_I.png", "notes.next.txt"};
    // The files must exist before Boot. Since deviceDataDir_ is empty, the run uses the test's own
    // data folder, the one dataDir() names.
    for (const auto& name : leftovers) WriteFile(dataDir() + "/" + name, "left over");
    for (const auto& name : kept) WriteFile(dataDir() + "/" + name, "kept");
    Boot();
    ASSERT_TRUE(ReachMenu());
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dataDir() + "/" + name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dataDir() + "/" + name)) << name;
}

// CreateDefaultServerJSON writes its documents to the log, the common one first and the base one
// second. The test reads them back from there and compares them with the files in the content
// folder.
TEST_F(StartupTest, ThePackagedCopiesAreTheReferenceDocumentsTheHubWritesOut) {
    Boot();
    // Start-up writes log lines too; clearing them leaves just the tool's two entries to count.
    // These entries are used again by the last check, after the log has been cleared a second
    // time.
    engine::LogBook::Clear();
    Hub().CreateDefaultServerJSON();
    const auto entries = engine::LogBook::Entries();
    ASSERT_EQ(entries.size(), 2u);
    // With the packaged settings (not the test server's address) the tool writes the packaged copies.
    Settings packaged = *Settings::LoadFile(content::PackagedSettingsPath());
    // The reference documents are swapped on the running hub, so the second output needs no new
    // Boot.
    Hub().referenceDocuments = content::ReferenceDocuments(packaged);
    engine::LogBook::Clear();
    Hub().CreateDefaultServerJSON();
    const auto reference = engine::LogBook::Entries();
    ASSERT_EQ(reference.size(), 2u);
    // A text file may end in a line break that the logged text lacks. Only trailing line ends are
    // dropped; any other difference still counts.
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    };
    EXPECT_EQ(trimmed(Packaged("CommonData.txt")), reference[0].text);
    const std::string served = std::string(STUNTLINE_CONTENT_DIR) + "/server/";
    EXPECT_EQ(trimmed(engine::File::ReadAllText(served + "CommonData.json").value_or("")), reference[0].text);
    // The base document's advert lists, showing types and published versions are this game's own;
    // every other field is the reference value.
    const std::string servedBase = trimmed(engine::File::ReadAllText(served + "BaseData.json").value_or(""));
    EXPECT_EQ(trimmed(Packaged("BaseData.txt")), servedBase);
    const std::optional<::BaseData> authored = ::BaseData::FromJson(servedBase);
    ASSERT_TRUE(authored);
    std::optional<::BaseData> expected = ::BaseData::FromJson(reference[1].text);
    ASSERT_TRUE(expected);
    // The game's own fields are copied from the authored file into the reference, so the
    // comparison below can fail only on the remaining ones. A further field that is meant to
    // differ has to be added to this list.
    expected->InterstitialAdsShowingType = authored->InterstitialAdsShowingType;
    expected->RewardedAdsShowingType = authored->RewardedAdsShowingType;
    expected->BackupRotationalInterstitialAdsCount = authored->BackupRotationalInterstitialAdsCount;
    expected->BackupRotationalRewardedAdsCount = authored->BackupRotationalRewardedAdsCount;
    expected->MenuAds = authored->MenuAds;
    expected->VideoAds = authored->VideoAds;
    expected->RewardVideoAds = authored->RewardVideoAds;
    expected->InterstitialAds = authored->InterstitialAds;
    expected->isalterAds = authored->isalterAds;
    expected->version = authored->version;
    // Comparing the JSON text also requires the file to be laid out exactly as ToJson writes it,
    // with the same field order and formatting.
    EXPECT_EQ(expected->ToJson(), servedBase);
    // This confirms that the advert lists really differ from the reference, so the copying above
    // is needed and not hiding equal values.
    EXPECT_NE(authored->InterstitialAds, ReferenceBaseData(Hub().referenceDocuments).InterstitialAds);
    // The run's own tool output names the server the run talks to.
    EXPECT_NE(entries[0].text.find(server_->baseUrl() + "/ads/quorin_ad.jpg"), std::string::npos);
}

TEST_F(StartupTest, APackagedCopyThatCannotBeReadStillReachesTheMenu) {
    // Neither address answers; one packaged copy is garbage and the other is missing.
    resources_ = testing_support::MakeTempDir("stuntline-resources");
    // The text stops after the first key, so it cannot be parsed. BaseData.txt is not created at
    // all, which gives the second kind of failure.
    startup_test::WriteFile(resources_ + "/CommonData.txt", "{\"MenuAd\": ");
    std::filesystem::copy_file(std::string(STUNTLINE_CONTENT_DIR) + "/resources/MultiLanguageData.tsv",
                               resources_ + "/MultiLanguageData.tsv");
    // Both downloads have to fail, or the packaged copies would not be read.
    settings_.Set("PluginManager.CommonDataURL", Url("/nothing.json"));
    settings_.Set("PluginManager.BaseDataURL", Url("/nothing.json"));
    Boot();
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ(scenes_, kOnline);
    EXPECT_FALSE(Loader().CommonData);
    EXPECT_FALSE(Loader().BaseData);
    EXPECT_TRUE(
        engine::LogBook::Contains("The packaged copy CommonData.txt of the common document is not a configuration document"));
    EXPECT_TRUE(engine::LogBook::Contains("The packaged copy BaseData.txt of the base document cannot be read"));
    // Without a configuration no version check is made and no dialog opens.
    EXPECT_TRUE(library_->OpenDialogs().empty());
    // TearDown removes root_ but not a replaced resources_, so the test deletes the folder it
    // made.
    std::filesystem::remove_all(resources_);
}

TEST_F(StartupTest, NetworkTimeReadsDayBeforeMonthAndFallsBackToTheDeviceClock) {
    // "5-3-2031#14:07:09" from the server's own time service: the 5th of March.
    Boot();
    // The zero date stands for "not known yet", so any other value means the time request has
    // ended, by success or by fallback.
    ASSERT_TRUE(StepUntil([] { return PluginManager::Instance->currentDateTime != DateTime(); }));
    EXPECT_EQ(Hub().currentDateTime, At(2031, 3, 5, 14, 7, 9));
    // CurrentDateTime adds the time since start-up to the fetched time: 2 s into the run it gives
    // 14:07:11. The comparison is exact, so no frame may be stepped between these two lines.
    const double since = engine::Time::realtimeSinceStartup();
    EXPECT_EQ(Hub().CurrentDateTime(), At(2031, 3, 5, 14, 7, 9).AddSeconds(since));
    ASSERT_TRUE(ReachMenu());

    // Replies that are not a time, and a time service that fails: the device clock.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"/odd/time.php", "Tuesday"},
        {"/odd2/time.php", "31-2-2031#10:00:00"},
        {"/odd3/time.php", ""},
    };
    for (const auto& [path, text] : replies) Serve(path, text);
    // The setting holds a base address to which /time.php is added, which is why the files above
    // are served under that name. Nothing is served for /none, so that request itself fails.
    for (const std::string& host : {Url("/odd"), Url("/odd2"), Url("/odd3"), Url("/none")}) {
        SCOPED_TRACE(host);
        settings_.Set("PluginManager.TimeServer", host);
        Boot();
        // The device clock is read before and after the wait, and the result must lie between the
        // two. The device is set to 2030 and the server to 2031, so a time taken from the server
        // would break the upper bound.
        const DateTime before = engine::DeviceClock::Now();
        ASSERT_TRUE(StepUntil([] { return PluginManager::Instance->currentDateTime != DateTime(); }));
        EXPECT_GE(Hub().currentDateTime, before);
        EXPECT_LE(Hub().currentDateTime, engine::DeviceClock::Now());
        EXPECT_TRUE(ReachMenu());
    }
}

// The form is day-month-year#hour:minute:second. Leading zeros are optional and a trailing line
// break is accepted. The date must exist: 29-2 passes in 2032, a leap year, and fails in 2031, and
// 5-13 is refused instead of being read month first.
TEST(NetworkTime, ParsesOnlyTheServiceForm) {
    const std::vector<std::pair<std::string, std::optional<DateTime>>> cases = {
        {"5-3-2031#14:07:09", At(2031, 3, 5, 14, 7, 9)},
        {"05-03-2031#04:07:09\n", At(2031, 3, 5, 4, 7, 9)},
        {"31-12-1999#23:59:59", At(1999, 12, 31, 23, 59, 59)},
        {"29-2-2032#0:0:0", At(2032, 2, 29)},
        {"29-2-2031#0:0:0", std::nullopt},  // no such day
        {"5-13-2031#14:07:09", std::nullopt},
        {"5-3-2031#24:00:00", std::nullopt},
        {"5-3-2031", std::nullopt},
        {"5-3#14:07:09", std::nullopt},
        {"5-3-2031-1#14:07:09", std::nullopt},
        {"5-3-2031#14:07", std::nullopt},
        {"5-3-2031#14:07:09#", std::nullopt},
        {"x-3-2031#14:07:09", std::nullopt},
        {"5-3-2031#14:07:9.5", std::nullopt},
        {"-5-3-2031#14:07:09", std::nullopt},
        {"", std::nullopt},
        {"<html>time</html>", std::nullopt},
    };
    // A refused reply is an empty optional and compares equal to std::nullopt, so one check serves
    // both kinds of row. The reply is printed to identify a failing row.
    for (const auto& [reply, expected] : cases) EXPECT_EQ(PluginManager::ParseNetworkTime(reply), expected) << reply;
}

// The processor name, in either letter case, picks which published version is compared with the
// running one; the other family's version has no effect, as the 9.9 in the first row shows.
// Versions are compared as text, so 1.2 and 1.2.0 differ and open the dialog.
TEST_F(StartupTest, TheUpdateDialogOpensOnlyWhenThePublishedVersionOfTheDevicesFamilyDiffers) {
    struct Case {
        std::string arch, running, armv7, x86;
        bool dialog;
    };
    const std::vector<Case> cases = {
        {"armv7l", "1.2", "1.2", "9.9", false},  {"armv7l", "1.2", "1.3", "1.2", true},
        {"armv8", "1.2", "", "1.2", true},  // nothing published counts as different
        {"x86_64", "1.2", "1.3", "1.2", false},  {"x86", "1.2", "1.2", "1.2.0", true},
        {"aarch64", "1.2", "1.3", "1.3", false},  // "AAR": neither family, never asked
        {"mips", "1.2", "", "", false},          {"ARMV7", "1.2", "1.2", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arch + " " + c.running + " armv7 " + c.armv7 + " x86 " + c.x86);
        ::BaseData base = ServedBase();
        base.version.armv7 = c.armv7;
        base.version.x86 = c.x86;
        Serve(base);
        device_.osArch = c.arch;
        device_.version = c.running;
        // The native library outlives each Boot in this loop. Without clearing it, a dialog from
        // an earlier row would still be in the events and fail the rows that expect none.
        library_->ClearEvents();
        Boot();
        if (!c.dialog) {
            ASSERT_TRUE(ReachMenu());
            // This looks at the recorded events and not at the open dialogs, so a dialog that
            // opened and closed again would be caught too.
            EXPECT_TRUE(library_->Texts(DeviceEventKind::Dialog).empty());
            continue;
        }
        // SetUp's "wait" policy keeps a dialog open until the test answers it, so start-up can be
        // examined while the question stands.
        ASSERT_TRUE(StepUntil([this] { return !library_->OpenDialogs().empty(); }));
        const auto dialog = library_->OpenDialogs().back();
        EXPECT_EQ(dialog.message, "Please Update The Game To Latest Version!!!");
        EXPECT_EQ(dialog.yesLabel, "Update");
        EXPECT_EQ(dialog.noLabel, "Cancel");
        EXPECT_FALSE(dialog.hasTextField);
        EXPECT_EQ(QuorinLibHandler_Quorin::Instance->nativeDialogType, NativeDialogType::UPDATEPOPUP);
        // Start-up waits for the answer.
        Settle();
        EXPECT_EQ(Active(), "PluginManager");
        // Declining the update does not shut the player out: start-up goes on through the usual
        // online scenes.
        ASSERT_TRUE(library_->AnswerDialog("no"));
        ASSERT_TRUE(ReachMenu());
        EXPECT_EQ(scenes_, kOnline);
    }
}

TEST_F(StartupTest, UpdatingSendsThePlayerToTheStoreAndComingBackStillEntersTheGame) {
    ::BaseData base = ServedBase();
    base.version.armv7 = "2.0";
    Serve(base);
    device_.osArch = "armv7l";
    Boot();
    ASSERT_TRUE(StepUntil([this] { return !library_->OpenDialogs().empty(); }));
    ASSERT_TRUE(library_->AnswerDialog("yes"));
    // The answer is handled in later frames, so the address is waited for and not read at once.
    ASSERT_TRUE(StepUntil([] { return !engine::Application::OpenedURLs().empty(); }));
    EXPECT_EQ(engine::Application::OpenedURLs().back(), "market://details?id=com.stuntline.game");
    Settle();
    EXPECT_EQ(Active(), "PluginManager");

    // The store is in front, then the player returns without updating.
    world().SetApplicationPaused(true);
    Frames(1);
    world().SetApplicationPaused(false);
    ASSERT_TRUE(ReachMenu());
    EXPECT_EQ(scenes_, kOnline);
}

TEST_F(StartupTest, OfflineStartUpGoesStraightToTheMenuWithoutAnyConfiguration) {
    device_.reachability = engine::NetworkReachability::NotReachable;
    Boot();
    const DateTime before = engine::DeviceClock::Now();
    int frames = 0;
    // The condition also counts its own calls, roughly one per frame, for the limit checked below.
    ASSERT_TRUE(StepUntil([&] { return ++frames, Active() == "Menu"; }));
    // The extra frames give a late scene load or request the chance to appear before the checks.
    Settle();
    EXPECT_EQ(scenes_, kOffline);
    // The probe failed at once instead of waiting out its ten seconds.
    EXPECT_LT(frames, 30);
    EXPECT_FALSE(PluginManager::isInternetAvailable);
    EXPECT_FALSE(Loader().CommonData);
    EXPECT_FALSE(Loader().BaseData);
    EXPECT_FALSE(Loader().isInitilized);
    EXPECT_GE(Hub().currentDateTime, before);
    EXPECT_LE(Hub().currentDateTime, engine::DeviceClock::Now());
    // Nothing left the device; the install is not counted offline.
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(PrefKeys::CountIncreasedOnInstall));
}

// Here the device reports a network but the probe page is missing. The outcome of the probe
// decides the path, not the device's reachability alone.
TEST_F(StartupTest, AProbeThatFailsOnlineAlsoStartsOffline) {
    settings_.Set("InternetHandler.probeURL", Url("/missing.txt"));
    Boot();
    ASSERT_TRUE(ReachMenu());
    Settle();
    EXPECT_EQ(scenes_, kOffline);
    EXPECT_FALSE(Loader().CommonData);
    // No request at all shows that the document was not even tried, which an empty loader alone
    // would not prove.
    EXPECT_EQ(server_->CountRequests("/CommonData.json"), 0);
}

TEST_F(StartupTest, TheInstallIsCountedOnceAcrossLaunches) {
    Boot();
    ASSERT_TRUE(ReachMenu());
    // isInitialized marks the end of the attempt, whether it succeeded or not, so the result has
    // to be checked separately.
    ASSERT_TRUE(StepUntil([] { return TrackInstallsHandler::Instance->isInitialized; }));
    EXPECT_EQ(server_->InstallCount("com.stuntline.game"), 1);
    // This stored value is what a later launch goes by to skip the count.
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::CountIncreasedOnInstall), "Increased");
    EXPECT_EQ(engine::LogBook::Count("Download count increased Successfully"), 1);

    Boot();  // the second launch, same data folder
    ASSERT_TRUE(ReachMenu());
    ASSERT_TRUE(StepUntil([] { return TrackInstallsHandler::Instance->isInitialized; }));
    Settle();
    EXPECT_EQ(server_->InstallCount("com.stuntline.game"), 1);
    // The server's total could stay at 1 even if it ignored a repeat, so the requests are counted
    // as well.
    EXPECT_EQ(server_->CountRequests("/gamedownload/installcount.php"), 1);
    // The log carries on from the first launch, so a single line in all means that the second
    // launch reported no new count.
    EXPECT_EQ(engine::LogBook::Count("Download count increased Successfully"), 1);
}

TEST_F(StartupTest, AFailedInstallCountIsRetriedAtTheNextLaunch) {
    // No counter answers under this path, so the first launch's request fails.
    settings_.Set("TrackInstallsHandler.TrackServer", Url("/elsewhere"));
    Boot();
    ASSERT_TRUE(ReachMenu());
    ASSERT_TRUE(StepUntil([] { return TrackInstallsHandler::Instance->isInitialized; }));
    EXPECT_TRUE(engine::LogBook::Contains("Download count couldn't be increased"));
    // The key is stored only after a success. Storing it on failure would keep the next launch
    // from trying again.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(PrefKeys::CountIncreasedOnInstall));

    settings_.Set("TrackInstallsHandler.TrackServer", server_->baseUrl());
    Boot();
    ASSERT_TRUE(ReachMenu());
    ASSERT_TRUE(StepUntil([] { return TrackInstallsHandler::Instance->isInitialized; }));
    EXPECT_EQ(server_->InstallCount("com.stuntline.game"), 1);
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::CountIncreasedOnInstall), "Increased");
}

TEST_F(StartupTest, AServerThatNeverAnswersCannotHoldTheStartUp) {
    // A document address that accepts the connection and then says nothing.
    startup_test::StallServer stall;
    settings_.Set("PluginManager.CommonDataURL", stall.Url());
    // The shortened limit lets the fallback come well inside the 10 real seconds that ReachMenu
    // waits. Only the common document stalls; the base document keeps its normal address.
    settings_.Set("PluginManager.requestTimeOut", "0.5");
    Boot();
    ASSERT_TRUE(ReachMenu());
    ASSERT_TRUE(Loader().CommonData);
    EXPECT_EQ(*Loader().CommonData, PackagedCommon());
}

// This test starts a bare run without the hub or any scene, so the requests made here are the only
// traffic the server could see.
TEST_F(StartupTest, AnAirplaneModeDeviceSendsNothingButStillReadsItsOwnFiles) {
    engine::RunOptions options;
    options.device.reachability = engine::NetworkReachability::NotReachable;
    StartRun({}, options);
    auto web = engine::WebRequest::Get(Url("/online.txt"));
    auto file = engine::WebRequest::Get("file://" + root_ + "/online.txt");
    web->Send();
    file->Send();
    // Requests finish while frames are being run, so both are stepped together until each is done.
    ASSERT_TRUE(StepUntil([&] { return web->isDone() && file->isDone(); }));
    EXPECT_EQ(web->result(), engine::WebRequest::Result::ConnectionError);
    EXPECT_EQ(web->error(), "Network is unreachable (the device has no network)");
    EXPECT_TRUE(file->succeeded());
    EXPECT_EQ(file->text(), "ok\n");
    // The web request was refused on the device; an attempt that reached the server would be
    // listed here.
    EXPECT_TRUE(server_->Requests().empty());

    // Back in range, the same address answers.
    engine::Application::Device().reachability = engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    auto again = engine::WebRequest::Get(Url("/online.txt"));
    again->Send();
    ASSERT_TRUE(StepUntil([&] { return again->isDone(); }));
    EXPECT_TRUE(again->succeeded());
}
