// A rewarded-video request through a six-network list whose first five networks have nothing:
// how long until the slot holds the sixth network's video (frames at 60 a second, and the wall
// time those frames take), and what the mediation itself costs on the main loop per request,
// network latency excluded (goal: under 5 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "progress/game_data_handler.h"
#include "runtime/app_run.h"
#include "sandbox/ad_network_sandboxes.h"
#include "services/admob_handler.h"
#include "services/applovin_handler.h"
#include "services/facebook_ads_handler.h"
#include "services/ironsource_handler.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"
#include "services/unity_ads_handler.h"
#include "services/vungle_handler.h"

namespace {

constexpr double kFrame = 1.0 / 60;

struct Folder {
    std::string path;
    Folder() {
        std::string templ = (std::filesystem::temp_directory_path() / "stuntline-bench-XXXXXX").string();
        path = ::mkdtemp(templ.data()) ? templ : std::string(".");
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

sandbox::AdKindBehaviour Kind(bool fills, double latency) {
    sandbox::AdKindBehaviour k;
    k.fillSequence = {fills};
    k.loadLatency = latency;
    return k;
}

void BuildServices() {
    engine::GameObject* go = engine::GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>();
    go->AddComponent<ServerDataHandler>();
    go->AddComponent<GameDataHandler>();
    go->AddComponent<MainThread>();
    go->AddComponent<UnityAdsHandler_Quorin>();
    go->AddComponent<AdmobHandler_Quorin>();
    go->AddComponent<VungleAdHandler_Quorin>()->RewardedVideoPlacementID = "REWARDED";
    go->AddComponent<IronSourceHandler>();
    go->AddComponent<FacebookAdsHandler>();
    go->AddComponent<AppLovinAdsHandler>()->SDK_KEY = "key";
}

// A run whose service object holds the hub and the six handlers, every network started, and a
// base configuration whose rewarded list is `list` (normal showing type).
struct AdRun {
    Folder folder;
    sandbox::SandboxAdNetworks networks;
    std::unique_ptr<engine::ApplicationRun> run;

    AdRun(const sandbox::AdsProfile& ads, std::vector<ADS> list) {
        engine::LogBook::SetEcho({});
        engine::LogBook::SetCapacity(1000);
        networks = sandbox::InstallAdNetworks(ads);
        engine::SceneRegistry::Register("AdBench", 95, BuildServices);
        engine::RunOptions options;
        options.dataDir = folder.path;
        run = std::make_unique<engine::ApplicationRun>(options);
        run->Boot("AdBench");
        run->Step(kFrame);
        ::BaseData base;
        base.RewardVideoAds = std::move(list);
        base.RewardedAdsShowingType = ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL;
        ServerDataHandler::Instance->BaseData = base;
        PluginManager::isInternetAvailable = true;
        UnityAdsHandler_Quorin::Instance->Initialize();
        AdmobHandler_Quorin::Instance->Initialize();
        VungleAdHandler_Quorin::Instance->Initialize();
        IronSourceHandler::Instance->Initialize();
        FacebookAdsHandler::Instance->Initialize();
        for (int i = 0; i < 120; ++i) run->Step(kFrame);  // the networks have started
    }
    ~AdRun() {
        run.reset();
        sandbox::UninstallAdNetworks();
        engine::LogBook::Clear();
    }
};

// Vungle, Unity Ads, AdMob, IronSource and the Audience Network have nothing; AppLovin fills.
// Vungle, AdMob, the Audience Network and AppLovin answer after their latency (the two library-
// thread networks through the main-loop queue); Unity Ads and IronSource answer inside the request.
void BM_RewardedRequestFiveFailSixthFills(benchmark::State& state) {
    const double latency = 0.5;
    sandbox::AdsProfile ads;
    for (auto* n : {&ads.unity, &ads.admob, &ads.vungle, &ads.ironsource, &ads.facebook}) n->rewarded = Kind(false, latency);
    ads.applovin.rewarded = Kind(true, latency);
    AdRun r(ads, {ADS::ADS_VUNGLE, ADS::ADS_UNITY, ADS::ADS_ADMOB, ADS::ADS_IRONSOURCE, ADS::ADS_FACEBOOK, ADS::ADS_APPLOVIN});
    PluginManager& hub = *PluginManager::Instance.get();
    std::int64_t frames = 0, requests = 0;
    for (auto _ : state) {
        hub.LoadedRewardedAd = ADS::ADS_NONE;
        hub.RequestRewardedVideoAd();
        std::int64_t n = 0;
        while (hub.LoadedRewardedAd != ADS::ADS_APPLOVIN && n < 6000) {
            r.run->Step(kFrame);
            ++n;
        }
        if (hub.LoadedRewardedAd != ADS::ADS_APPLOVIN) {
            state.SkipWithError("the sixth network never filled the slot");
            break;
        }
        frames += n;
        ++requests;
        // AppLovin's video is used, so the next request loads it again.
        state.PauseTiming();
        AppLovinAdsHandler::Instance->ShowRewardedVideo();
        for (int i = 0; i < 600; ++i) r.run->Step(kFrame);
        state.ResumeTiming();
    }
    if (requests > 0) {
        state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(requests);
        state.counters["game_s"] = static_cast<double>(frames) * kFrame / static_cast<double>(requests);
    }
}
BENCHMARK(BM_RewardedRequestFiveFailSixthFills)->Unit(benchmark::kMillisecond)->Iterations(20);

// The mediation's own main-loop work for one request, with no latency to wait for: six networks
// asked within the request (Unity Ads and IronSource, which answer at once, five times without a
// video), the sixth (Vungle, its video already cached) fills the slot.
void BM_MediationCostPerRequest(benchmark::State& state) {
    sandbox::AdsProfile ads;
    ads.unity.rewarded = Kind(false, 0.1);
    ads.ironsource.rewarded = Kind(false, 0.1);
    ads.vungle.rewarded = Kind(true, 0.1);
    AdRun r(ads, {ADS::ADS_UNITY, ADS::ADS_IRONSOURCE, ADS::ADS_UNITY, ADS::ADS_IRONSOURCE, ADS::ADS_UNITY, ADS::ADS_VUNGLE});
    engine::VungleClient::Installed()->LoadAd("REWARDED");
    for (int i = 0; i < 30; ++i) r.run->Step(kFrame);
    PluginManager& hub = *PluginManager::Instance.get();
    for (auto _ : state) {
        hub.LoadedRewardedAd = ADS::ADS_NONE;
        hub.RequestRewardedVideoAd();
        if (hub.LoadedRewardedAd != ADS::ADS_VUNGLE) {
            state.SkipWithError("the sixth network did not fill the slot");
            break;
        }
    }
    engine::LogBook::Clear();
}
BENCHMARK(BM_MediationCostPerRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
