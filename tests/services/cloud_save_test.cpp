// The cloud copy of the game data record, synchronised at start-up before the base scene hands
// over: the four ways cloud and local copies meet, copies that are not records, and a start-up
// that goes on when the cloud sign-in is refused, fails or never answers.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/mono/game_data_samples.h"
#include "platform/log.h"
#include "platform/serializer.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "sandbox/play_games.h"
#include "sandbox/store.h"
#include "services/catalogue.h"
#include "services/google_play_games_handler.h"
#include "services/server_data.h"
#include "startup_support.h"
#include "store/bridge_manager.h"
#include "store/inapp_purchase_handler.h"

namespace startup_test {
namespace {

class CloudSaveTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        cloud_ = testing_support::MakeTempDir("stuntline-cloud");
        behaviour_.cloudFolder = cloud_;
        behaviour_.answerDelay = 0;
        store_.initDelay = store_.purchaseDelay = store_.consumeDelay = 0.05;
        store_.accountKey = "cloud-test-account";
    }
    void TearDown() override {
        engine::PlayGamesClient::Install(nullptr);
        sandbox::InstallStore(nullptr);
        playGames_.reset();
        StartupTest::TearDown();
        std::error_code ec;
        fs::remove_all(cloud_, ec);
        for (const std::string& root : caseRoots_) fs::remove_all(root, ec);
    }

    // A launch with the play services of behaviour_, up to the menu (or as far as it gets).
    bool Launch() {
        playGames_ = std::make_shared<sandbox::SandboxPlayGames>(behaviour_);
        engine::PlayGamesClient::Install(playGames_);
        Boot();
        const bool menu = ReachMenu();
        playGames_->Flush();  // the upload, when there is one, is on the cloud's side
        return menu;
    }

    std::string CloudPath() const { return cloud_ + "/GameName.save"; }
    std::optional<std::string> CloudText() const {
        std::ifstream in(CloudPath(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteCloud(const std::string& text) const { WriteFile(CloudPath(), text); }
    // A fresh install with a fresh cloud account: both folders there and empty.
    void EmptyBothFolders() const {
        std::error_code ec;
        for (const std::string& folder : {dataDir(), cloud_}) {
            fs::remove_all(folder, ec);
            fs::create_directories(folder);
        }
    }
    void WriteLocal(const ::GameData& record) const {
        const auto bytes = engine::BinaryFormatter::Serialize(record.ToSerialObject());
        std::ofstream(dataDir() + "/GameData.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static ::GameData& Record() { return *GameDataHandler::Instance->GameData; }
    // The record in the local file, read back as the game reads it.
    static ::GameData LocalFile() {
        const std::string json = GameDataHandler::Instance->getLocalGameData(GameConstants_Quorin::LocalGameDataPath());
        return ::GameData::FromJson(json).value_or(::GameData{});
    }

    // A case of its own: the first device's data folder, the cloud folder and the store account's
    // ledger in one fresh folder.
    void NewCase() {
        caseRoot_ = testing_support::MakeTempDir("stuntline-cloud-case");
        caseRoots_.push_back(caseRoot_);
        deviceDataDir_ = caseRoot_ + "/device-a";
        fs::create_directories(deviceDataDir_);
        cloud_ = caseRoot_ + "/cloud";
        behaviour_.cloudFolder = cloud_;
        store_.ledgerFile = caseRoot_ + "/account.store.json";
    }
    // A launch with the store of store_ as well; returns once the store has answered its start
    // (unless told not to wait).
    bool LaunchWithStore(bool waitForStore = true) {
        sandbox::InstallStore(std::make_shared<sandbox::SandboxStore>(store_));
        if (!Launch()) return false;
        if (!waitForStore) return true;
        return StepUntil([] { return InappPurchaseHandler::Instance && InappPurchaseHandler::Instance->isIntialized; });
    }
    ::GameData CloudRecord() const {
        return GooglePlayGamesHandler::DecodeCloudRecord(CloudText().value_or("")).value_or(::GameData{});
    }
    static bool StoreOwns(const std::string& productId) {
        const auto owned =
            sandbox::OwnedProducts(sandbox::InstalledStore()->Ledger(), sandbox::DefaultConsole(), engine::DeviceClock::UtcNow(),
                                   sandbox::InstalledStore()->behaviour().accountKey);
        return std::find(owned.begin(), owned.end(), productId) != owned.end();
    }

    std::string cloud_;
    sandbox::PlayGamesBehaviour behaviour_;
    std::shared_ptr<sandbox::SandboxPlayGames> playGames_;
    sandbox::StoreBehaviour store_;
    std::string caseRoot_;
    std::vector<std::string> caseRoots_;
};

::GameData Rated(bool rated) {
    ::GameData d;
    d.isRated = rated;
    d.lastBenfitGivenDate = "";
    return d;
}

TEST_F(CloudSaveTest, CloudAndLocalCopiesMeetAsTheirEmptinessDecides) {
    ::GameData noAds;
    noAds.NoadsPurchased = true;
    struct Case {
        const char* name;
        std::optional<::GameData> local;   // the local file before the launch
        std::optional<std::string> cloud;  // the cloud save before the launch
        bool noAdsAfter, ratedAfter;
        bool cloudIsLocalAfter;  // the cloud now holds the local record
        const char* logged;
    };
    const Case cases[] = {
        {"fresh install, empty cloud", std::nullopt, std::nullopt, false, false, true, "Cloud Data::::New Data"},
        {"reinstall, cloud with no-ads", std::nullopt, noAds.ToJson(), true, false, false, "Cloud Data::::{"},
        {"local rated, cloud not", Rated(true), Rated(false).ToJson(), false, true, true, "Local Data::::{"},
        {"local only", Rated(true), std::nullopt, false, true, true, "Local Data::::{"},
        // Too large to be a record: no source, but the local record replaces it.
        {"local rated, cloud too large", Rated(true), std::string(70000, ' '), false, true, true, "too large"},
        // The local record wins, yet the cloud's purchase and rating stay owned.
        {"blank local, cloud with no-ads", Rated(false), noAds.ToJson(), true, false, true, "kept what the cloud copy owns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyBothFolders();
        if (c.local) WriteLocal(*c.local);
        if (c.cloud) WriteCloud(*c.cloud);
        engine::LogBook::Clear();

        ASSERT_TRUE(Launch());
        EXPECT_TRUE(GooglePlayGamesHandler::Instance->isInitialized);
        EXPECT_EQ(Record().NoadsPurchased, c.noAdsAfter);
        EXPECT_EQ(Record().isRated, c.ratedAfter);
        EXPECT_EQ(LocalFile().NoadsPurchased, c.noAdsAfter);  // the local file holds the chosen record
        EXPECT_EQ(LocalFile().isRated, c.ratedAfter);
        if (c.cloudIsLocalAfter) EXPECT_EQ(CloudText(), Record().ToJson());
        else EXPECT_EQ(CloudText(), c.cloud);
        EXPECT_TRUE(engine::LogBook::Contains(c.logged));
    }
}

TEST_F(CloudSaveTest, ThePrivatePurchaseListOfTheLocalFileSurvivesTheSynchronisation) {
    // The cloud carries the record's text form, which leaves the private list out; the local
    // file holds it, and whichever copy is kept it must stay there.
    namespace samples = game_data_samples;
    auto listOf = [](const ::GameData& d) { return *d.ToSerialObject().Find("PurchasedNonConsumableProducts"); };
    const std::optional<::GameData> inFile = ::GameData::FromSerialObject(samples::Rich());
    ASSERT_TRUE(inFile);
    const engine::SerialValue privateList = listOf(*inFile);
    ASSERT_NE(privateList, listOf(::GameData{})) << "the sample holds a private list";
    auto listInFile = [&]() -> std::optional<engine::SerialValue> {
        const auto bytes = engine::File::ReadAllBytes(dataDir() + "/GameData.dat");
        const auto object = bytes ? engine::BinaryFormatter::Deserialize(*bytes) : std::nullopt;
        const auto record = object ? ::GameData::FromSerialObject(*object) : std::nullopt;
        if (!record) return std::nullopt;
        return listOf(*record);
    };
    struct Case {
        const char* name;
        std::optional<std::string> cloud;
    };
    const Case cases[] = {
        {"empty cloud: the local record is kept and uploaded", std::nullopt},
        {"another record in the cloud: the local one replaces it", Rated(false).ToJson()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyBothFolders();
        ASSERT_TRUE(engine::File::WriteAllBytes(dataDir() + "/GameData.dat", samples::Fixture("GameData_rich.dat")));
        if (c.cloud) WriteCloud(*c.cloud);

        ASSERT_TRUE(Launch());
        EXPECT_TRUE(engine::LogBook::Contains("Local Data::::{"));
        EXPECT_TRUE(Record().isRated);  // the local record was the one kept
        EXPECT_EQ(listOf(Record()), privateList) << "in memory";
        EXPECT_EQ(listInFile(), privateList) << "in the local file";
        EXPECT_NE(CloudText().value_or("").find("\"isRated\":true"), std::string::npos) << "uploaded";
    }
}

TEST_F(CloudSaveTest, ACloudCopyThatIsNotARecordNeverReplacesTheLocalOneAndIsLeftAlone) {
    struct Case {
        std::string cloud;
        const char* logged;
    };
    const Case cases[] = {
        {"not a record at all", "is not a game data record; keeping the local record"},
        {"{\"NoadsPurchased\": tru", "is not a game data record; keeping the local record"},
        {std::string(200000, '{'), "too large to be a game data record"},
    };
    ::GameData fresh;
    fresh.lastBenfitGivenDate = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloud.substr(0, 24));
        std::error_code ec;
        fs::remove_all(dataDir(), ec);
        fs::create_directories(dataDir());
        WriteCloud(c.cloud);
        engine::LogBook::Clear();
        ASSERT_TRUE(Launch());
        EXPECT_EQ(Record().ToJson(), fresh.ToJson());
        EXPECT_EQ(CloudText(), c.cloud);  // not overwritten with a new record either
        EXPECT_TRUE(engine::LogBook::Contains(c.logged));
    }
}

TEST_F(CloudSaveTest, TextBeyondAsciiInTheRecordComesBackFromTheCloudAfterAReinstall) {
    ::GameData local = Rated(true);
    local.miniMoregames = std::vector<std::string>{"com.quorin.caf\u00e9", "\u65e5\u672c", "\U0001F697 racer"};
    WriteLocal(local);
    ASSERT_TRUE(Launch());  // the local record is uploaded
    const std::optional<std::string> uploaded = CloudText();
    ASSERT_TRUE(uploaded.has_value());
    for (unsigned char c : *uploaded) ASSERT_LT(c, 0x80) << *uploaded;  // the cloud copy is ASCII

    std::error_code ec;
    fs::remove_all(dataDir(), ec);  // a reinstall: the cloud copy is adopted
    fs::create_directories(dataDir());
    ASSERT_TRUE(Launch());
    EXPECT_TRUE(Record().isRated);
    EXPECT_EQ(Record().miniMoregames, local.miniMoregames);
}

TEST_F(CloudSaveTest, ConflictingCopiesResolveToTheMostRecentlySaved) {
    ::GameData older, newer;
    older.isRated = true;
    newer.NoadsPurchased = true;
    WriteCloud(older.ToJson());
    WriteFile(cloud_ + "/GameName.conflict-1.save", newer.ToJson());
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(CloudPath(), now - std::chrono::hours(2));
    fs::last_write_time(cloud_ + "/GameName.conflict-1.save", now - std::chrono::hours(1));

    ASSERT_TRUE(Launch());  // a reinstall: the cloud copy is adopted
    EXPECT_TRUE(Record().NoadsPurchased);
    EXPECT_FALSE(Record().isRated);
    EXPECT_FALSE(fs::exists(cloud_ + "/GameName.conflict-1.save"));
}

TEST_F(CloudSaveTest, StartUpGoesOnWhenTheCloudSignInIsRefusedFailsOrNeverAnswers) {
    ASSERT_TRUE(settings_.Set("PluginManager.cloudSyncTimeLimit", "0.5"));
    struct Case {
        const char* signIn;
        bool failOpen;
        const char* logged;
    };
    const Case cases[] = {
        {"cancel", false, "Authentication::::False Authentication canceled"},
        {"fail", false, "Authentication::::False Authentication failed"},
        {"wait", false, "did not end within 0.5"},
        {"success", true, "The cloud save could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signIn);
        WriteLocal(Rated(true));
        WriteCloud(::GameData{}.ToJson());
        behaviour_.signIn = c.signIn;
        behaviour_.failOpen = c.failOpen;
        engine::LogBook::Clear();
        ASSERT_TRUE(Launch());
        EXPECT_TRUE(engine::LogBook::Contains(c.logged));
        EXPECT_TRUE(Record().isRated);  // the local record is untouched
        EXPECT_EQ(CloudText(), ::GameData{}.ToJson());
    }

    // Offline there is no sign-in at all, and no toast about it.
    device_.reachability = engine::NetworkReachability::NotReachable;
    behaviour_.signIn = "success";
    ASSERT_TRUE(Launch());
    EXPECT_EQ(playGames_->state().authentications, 0);
    EXPECT_TRUE(library_->Texts(sandbox::DeviceEventKind::Toast).empty());
}

// Reinstalls, first starts without the cloud and a second device on the same cloud folder and
// store account: an advert removal or a subscription bought on the first device is owned
// afterwards in the local record, in the cloud copy and in the store, whichever copy the
// synchronisation kept.
TEST_F(CloudSaveTest, NoReinstallOrDeviceLosesAnOwnedPurchase) {
    using Step = std::function<void()>;
    auto online = [this] { ASSERT_TRUE(LaunchWithStore()); };
    auto offline = [this] {
        const auto reachable = std::exchange(device_.reachability, engine::NetworkReachability::NotReachable);
        ASSERT_TRUE(LaunchWithStore(false));  // an offline start does not reach the store
        device_.reachability = reachable;
    };
    auto cancelled = [this] {
        behaviour_.signIn = "cancel";
        ASSERT_TRUE(LaunchWithStore());
        behaviour_.signIn = "success";
    };
    auto reinstall = [this] {
        std::error_code ec;
        fs::remove_all(deviceDataDir_, ec);
        fs::create_directories(deviceDataDir_);
    };
    auto secondDevice = [this] {
        deviceDataDir_ = caseRoot_ + "/device-b";
        fs::create_directories(deviceDataDir_);
    };
    struct Bought {
        int position;
        PluginManager::InAppPriceType price;
        const char* productId;
        bool (*owned)(const ::GameData&);
    };
    const Bought noAds{catalogue::RemoveAds, PluginManager::InAppPriceType::Normal, "com.stuntline.removeads",
                       [](const ::GameData& d) { return d.NoadsPurchased; }};
    const Bought subscription{catalogue::GoldWeekly, PluginManager::InAppPriceType::Subscription, "com.stuntline.vip.gold.weekly",
                              [](const ::GameData& d) { return d.IsSubscription50Purchased; }};
    struct Case {
        const char* name;
        Bought bought;
        std::vector<Step> steps;  // after the purchase on the first device has reached the cloud
    };
    const Case cases[] = {
        {"reinstall", noAds, {reinstall, online}},
        {"reinstall, first start offline", noAds, {reinstall, offline, online}},
        {"reinstall, first sign-in cancelled", noAds, {reinstall, cancelled, online}},
        {"a second device that played offline before", noAds, {secondDevice, offline, online}},
        {"a subscription, reinstall, first start offline", subscription, {reinstall, offline, online}},
        {"a subscription, a second device that played offline before", subscription, {secondDevice, offline, online}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        // The first device buys it in the menu; the next start uploads it.
        ASSERT_TRUE(LaunchWithStore());
        PluginManager::Instance->PurchaseProduct(c.bought.position, c.bought.price);
        ASSERT_TRUE(StepUntil([&] { return c.bought.owned(Record()); }));
        GameDataHandler::Instance->OnApplicationPause(true);
        ASSERT_TRUE(LaunchWithStore());
        ASSERT_TRUE(c.bought.owned(CloudRecord()));

        for (const Step& step : c.steps) step();
        EXPECT_TRUE(c.bought.owned(Record())) << "in the live record";
        EXPECT_TRUE(c.bought.owned(LocalFile())) << "in the local file";
        EXPECT_TRUE(c.bought.owned(CloudRecord())) << "in the cloud copy";
        EXPECT_TRUE(StoreOwns(c.bought.productId)) << "in the store";
    }
}

TEST_F(CloudSaveTest, TheServiceLineOfAnUploadSaysWhetherItWasSaved) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "the commit fails" : "the commit succeeds");
        behaviour_.failCommit = fail;
        WriteLocal(Rated(true));
        engine::LogBook::Clear();
        ASSERT_TRUE(Launch());
        ASSERT_TRUE(StepUntil([] { return engine::LogBook::Contains("play services: commit"); }));
        EXPECT_EQ(engine::LogBook::Contains("play services: commit: GameName ("), !fail);
        EXPECT_EQ(engine::LogBook::Contains("play services: commit-failed: GameName ("), fail);
        EXPECT_EQ(engine::LogBook::Contains("bytes): the service failed"), fail);
    }
}

TEST_F(CloudSaveTest, ACloudAnswerAfterStartUpWentOnAddsWhatItOwnsAndReplacesNothing) {
    ASSERT_TRUE(settings_.Set("PluginManager.cloudSyncTimeLimit", "0.5"));
    behaviour_.answerDelay = 0.4;  // sign-in, open and read each: far past the limit
    WriteLocal(Rated(false));
    ::GameData cloud = Rated(true);
    cloud.isPromoCodeApplied = true;
    cloud.SubscriptionType = 5;
    WriteCloud(cloud.ToJson());
    engine::LogBook::Clear();
    ASSERT_TRUE(Launch());
    EXPECT_TRUE(engine::LogBook::Contains("did not end within 0.5"));
    // In the menu, before the cloud answers, the player buys the advert removal.
    BridgeManager_Quorin::Instance->RestorePurchases(catalogue::RemoveAds);
    ASSERT_TRUE(StepUntil([] { return engine::LogBook::Contains("the cloud answered after start-up went on"); }));
    EXPECT_TRUE(Record().NoadsPurchased);  // the purchase stays
    EXPECT_TRUE(Record().isRated);         // what the cloud owns is added
    EXPECT_TRUE(Record().isPromoCodeApplied);
    EXPECT_EQ(Record().SubscriptionType, 0);  // and nothing else of it replaces the live record
    EXPECT_TRUE(LocalFile().NoadsPurchased);
    EXPECT_TRUE(LocalFile().isRated);
    EXPECT_EQ(CloudText(), cloud.ToJson());  // left for the next start

    // The next start uploads the record with everything owned.
    behaviour_.answerDelay = 0;
    ASSERT_TRUE(Launch());
    const auto uploaded = GooglePlayGamesHandler::DecodeCloudRecord(CloudText().value_or(""));
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(uploaded->NoadsPurchased);
    EXPECT_TRUE(uploaded->isRated);
    EXPECT_TRUE(uploaded->isPromoCodeApplied);
}

TEST_F(CloudSaveTest, TheFirstOnlineStartOfAFreshInstallKeepsThePromotedGamesItDownloaded) {
    ::CommonData common = ServedCommon();
    common.MiniMoreGames.folderLocation = Url("/moregames/");
    common.MiniMoreGames.version = 3;
    common.MenuAd.QuorinAd.Landscape_Link = Url("/ads/none.jpg");  // no house advert to close
    Serve(common);
    ::BaseData base = ServedBase();
    base.MenuAds = {ADS::ADS_QUORIN};
    Serve(base);
    behaviour_.answerDelay = 0.3;  // the synchronisation ends after the downloads
    EmptyBothFolders();
    engine::LogBook::Clear();
    ASSERT_TRUE(Launch());
    // The downloads were recorded before the synchronisation chose, so the choice saw them.
    int downloaded = -1, chosen = -1, at = 0;
    for (const engine::LogEntry& e : engine::LogBook::Entries()) {
        if (e.text.find("promoted games downloaded, version 3") != std::string::npos) downloaded = at;
        if (e.text.find("Local Data::::New Data") != std::string::npos) chosen = at;
        ++at;
    }
    ASSERT_GE(downloaded, 0);
    ASSERT_GT(chosen, downloaded);
    EXPECT_EQ(Record().miniMoregames, common.MiniMoreGames.miniGamesPkg);
    EXPECT_EQ(Record().miniMoregamesVersion, 3);
    EXPECT_EQ(LocalFile().miniMoregames, common.MiniMoreGames.miniGamesPkg);
    const auto uploaded = GooglePlayGamesHandler::DecodeCloudRecord(CloudText().value_or(""));
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->miniMoregamesVersion, 3);

    // So the next start has nothing to download again.
    ASSERT_TRUE(Launch());
    EXPECT_EQ(server_->CountRequests("/moregames/megaramps_L.jpg"), 1);
    EXPECT_EQ(Record().miniMoregamesVersion, 3);
}

}  // namespace
}  // namespace startup_test
