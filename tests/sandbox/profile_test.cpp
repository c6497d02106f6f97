// The sandbox profile file: the packaged default, a profile that sets everything, what it
// does to a run and to the installed services, and bad files with their reasons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/admob.h"
#include "platform/analytics.h"
#include "platform/application.h"
#include "platform/applovin.h"
#include "platform/audience_network.h"
#include "platform/ironsource.h"
#include "platform/log.h"
#include "platform/push.h"
#include "platform/unity_ads.h"
#include "platform/vungle.h"
#include "sandbox/ad_networks.h"
#include "sandbox/profile.h"
#include "test_support.h"

namespace {

using testing_support::RunTest;

// Takes a JSON profile from a file on disk through to a running game. A test names or writes a
// file and hands its path to LoadProfile, which gives back either a parsed profile or an error
// text. An accepted profile is used twice: ApplyProfile copies its device part into the run
// options before StartRun, and InstallServices builds the service objects from it afterwards.
// Those objects sit in process-wide slots, so the fixture takes them out again after a test.
class ProfileTest : public RunTest {
protected:
    // Runs even when a failed ASSERT ended the test body early. The services go before the base
    // class ends the run, so a later test in the same process does not find them through
    // Installed().
    void TearDown() override {
        sandbox::UninstallServices();
        RunTest::TearDown();
    }
    // The number in the name keeps the files of one test apart: the first call writes
    // profile-1.json, the next profile-2.json. The stream is a temporary, so it is flushed and
    // closed at the end of its statement, before the caller can read the path.
    std::string Write(const std::string& text) {
        const std::string path = dataDir() + "/profile-" + std::to_string(++files_) + ".json";
        std::ofstream(path) << text;
        return path;
    }
    int files_ = 0;
};

TEST_F(ProfileTest, PackagedDefaultProfileLoads) {
    std::string error;
    // Reads the real packaged file, so changing one of the four values below in that file means
    // changing this test too.
    const auto profile = sandbox::LoadProfile(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json", &error);
    ASSERT_TRUE(profile) << error;
    EXPECT_EQ(profile->device.identifier, "com.stuntline.game");
    EXPECT_EQ(profile->device.reachability, engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_TRUE(profile->analytics.gameAnalytics.enabled);
    EXPECT_TRUE(profile->push.enabled);
}

TEST_F(ProfileTest, EverySettingReachesTheRunAndTheServices) {
    const std::string path = Write(R"({
      "device": {"os.arch": "x86_64", "identifier": "com.example.stunts", "version": "2.3", "productName": "Stunts X",
                 "systemLanguage": "French", "deviceModel": "LAVA Z61", "installedPackages": ["com.whatsapp"],
                 "reachability": "ReachableViaCarrierDataNetwork"},
      "nativeAnswers": {"dialog": "yes", "promoDialog": "promo:STUNT100", "webPage": "close", "script": ["no"],
                        "answerDelay": 0.5},
      "analytics": {"crashReports": {"enabled": false},
                    "gameAnalytics": {"failUploads": true, "uploadDelay": 0.25},
                    "facebookAppEvents": {"initialized": true}},
      "push": {"failRegistration": true, "registrationDelay": 1}
    })");
    std::string error;
    const auto profile = sandbox::LoadProfile(path, &error);
    ASSERT_TRUE(profile) << error;

    engine::RunOptions options;
    // Has to come before StartRun, which receives the options; the engine::Application getters
    // below show what arrived.
    sandbox::ApplyProfile(*profile, options);
    StartRun({}, options);
    const engine::DeviceInfo& d = engine::Application::Device();
    EXPECT_EQ(d.osArch, "x86_64");
    EXPECT_EQ(engine::Application::identifier(), "com.example.stunts");
    EXPECT_EQ(engine::Application::version(), "2.3");
    EXPECT_EQ(engine::Application::productName(), "Stunts X");
    EXPECT_EQ(engine::Application::systemLanguage(), "French");
    EXPECT_EQ(engine::Application::deviceModel(), "LAVA Z61");
    EXPECT_EQ(d.installedPackages, std::vector<std::string>{"com.whatsapp"});
    EXPECT_EQ(engine::Application::internetReachability(), engine::NetworkReachability::ReachableViaCarrierDataNetwork);

    sandbox::SandboxServices services = sandbox::InstallServices(*profile);
    const sandbox::NativeAnswerPolicy policy = services.native->Policy();
    EXPECT_EQ(policy.dialog, "yes");
    EXPECT_EQ(policy.promoDialog, "promo:STUNT100");
    EXPECT_EQ(policy.webPage, "close");
    EXPECT_EQ(policy.script, std::deque<std::string>{"no"});
    EXPECT_DOUBLE_EQ(policy.answerDelay, 0.5);
    // The slots are compared with the returned objects by address, so an equal but separate object
    // would not pass.
    EXPECT_EQ(sandbox::InstalledNativeLibrary(), services.native);
    // A disabled service leaves its slot null; there is no installed object that merely ignores
    // calls.
    EXPECT_EQ(engine::CrashReportService::Installed(), nullptr);
    EXPECT_EQ(engine::EngineAnalytics::Installed(), services.engineAnalytics.get());
    ASSERT_EQ(engine::GameAnalyticsService::Installed(), services.gameAnalytics.get());
    // The file gives failUploads and uploadDelay but not enabled, so one of the two true values is
    // a default. The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(services.gameAnalytics->behaviour(), (sandbox::BackendBehaviour{true, true, 0.25}));
    ASSERT_TRUE(engine::FacebookAppEvents::Installed());
    EXPECT_TRUE(engine::FacebookAppEvents::Installed()->IsInitialized());
    ASSERT_EQ(engine::PushService::Installed(), services.push.get());
    EXPECT_EQ(services.push->behaviour(), (sandbox::PushBehaviour{true, true, 1}));
}

TEST_F(ProfileTest, BadFilesAreRefusedWithTheReason) {
    struct Case {
        const char* text;  // nullptr: no such file
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "cannot be read"},
        {"{\"device\": ", "is not valid JSON"},
        {"[1, 2]", "must be one JSON object"},
        {R"({"devices": {}})", "\"devices\" is not a member of a profile"},
        {R"({"device": {"osArch": "arm"}})", "device.osArch is not a member of a profile"},
        {R"({"device": []})", "device must be an object"},
        {R"({"device": {"identifier": ""}})", "device.identifier must be a non-empty text"},
        {R"({"device": {"installedPackages": ["com.a", 3]}})", "device.installedPackages must be a list of texts"},
        {R"({"device": {"reachability": "wifi"}})", "device.reachability must be NotReachable"},
        {R"({"nativeAnswers": {"dialog": "maybe"}})", "nativeAnswers: \"dialog\" must be"},
        {R"({"nativeAnswers": {"delay": 1}})", "nativeAnswers.delay is not a member"},
        {R"({"analytics": {"crashReports": {"enabled": "yes"}}})", "analytics.crashReports.enabled must be true or false"},
        {R"({"analytics": {"gameAnalytics": {"uploadDelay": -1}}})", "analytics.gameAnalytics.uploadDelay must be a number"},
        {R"({"analytics": {"gameAnalytics": {"uploadDelay": 60}}})", "analytics.gameAnalytics.uploadDelay must be a number"},
        {R"({"analytics": {"crashReports": {"initialized": true}}})", "analytics.crashReports.initialized is not a member"},
        {R"({"push": {"failRegistration": 1}})", "push.failRegistration must be true or false"},
        {R"({"ads": {"chartboost": {}}})", "ads.chartboost is not a member of a profile"},
        {R"({"ads": {"unity": {"rewarded": {"fill": 1.5}}}})", "ads.unity.rewarded.fill must be a share from 0 to 1"},
        {R"({"ads": {"admob": {"interstitial": {"fill": ["fill", "maybe"]}}}})", "ads.admob.interstitial.fill must be"},
        {R"({"ads": {"vungle": {"rewarded": {"outcome": "liked"}}}})", "ads.vungle.rewarded.outcome must be watched"},
        {R"({"ads": {"facebook": {"rewarded": {"loadLatency": -1}}}})", "ads.facebook.rewarded.loadLatency must be a number"},
        {R"({"ads": {"applovin": {"initializes": "no"}}})", "ads.applovin.initializes must be true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing file)");
        const std::string path = c.text ? Write(c.text) : dataDir() + "/no-such-profile.json";
        engine::LogBook::Clear();
        std::string error;
        EXPECT_FALSE(sandbox::LoadProfile(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(engine::LogBook::Contains(error));
    }
}

TEST_F(ProfileTest, EachAdvertNetworkHasItsSectionAndItsSlot) {
    // A network left out of the build by its own section has an empty slot; the others are filled.
    const std::map<std::string, bool (*)()> slots = {
        {"unity", [] { return engine::UnityAdsClient::Installed() != nullptr; }},
        {"admob", [] { return engine::AdMobClient::Installed() != nullptr; }},
        {"vungle", [] { return engine::VungleClient::Installed() != nullptr; }},
        {"ironsource", [] { return engine::IronSourceClient::Installed() != nullptr; }},
        {"facebook", [] { return engine::AudienceNetworkClient::Installed() != nullptr; }},
        {"applovin", [] { return engine::AppLovinClient::Installed() != nullptr; }},
    };
    ASSERT_EQ(sandbox::AdNetworkStandIns().size(), slots.size());
    for (const sandbox::AdNetworkStandInRow& left : sandbox::AdNetworkStandIns()) {
        const std::string key(left.key);
        SCOPED_TRACE(key);
        std::string error;
        const auto profile = sandbox::LoadProfile(Write(R"({"ads": {")" + key + R"(": {"enabled": false}}})"), &error);
        ASSERT_TRUE(profile) << error;
        const sandbox::SandboxServices services = sandbox::InstallServices(*profile);
        EXPECT_EQ(services.ads.installed.size(), slots.size() - 1);
        for (const auto& [network, installed] : slots) EXPECT_EQ(installed(), network != key) << network;
        sandbox::UninstallServices();
        for (const auto& [network, installed] : slots) EXPECT_FALSE(installed()) << network;
    }
}

}  // namespace
