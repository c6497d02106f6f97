// Store start: from InappPurchaseHandler.Initialize to the last price label set, with the full
// authored catalogue and twelve owned or subscribed products (seven non-consumables, five live
// subscriptions), so every re-grant and subscription read of the start is in it. Main-loop time
// only: the calls on the main thread and the frame that delivers the store's answer; the store
// client's own thread (reading its ledger) is waited for outside the clock, as it runs beside
// the game. The labels: the menu store page, the result page shop, the discount popup and the
// subscription page's plans.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/scenes/store_catalogue.h"
#include "content/scenes/subscription_page.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "progress/game_data_handler.h"
#include "runtime/app_run.h"
#include "sandbox/native_library.h"
#include "sandbox/store.h"
#include "services/local_notification_handler.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "services/settings.h"
#include "store/bridge_manager.h"
#include "store/inapp_purchase_handler.h"
#include "store/subscription_handler.h"

namespace {

using Clock = std::chrono::steady_clock;

// The set-up launch in StoreStart buys these one at a time, in this order. The "owned" counter
// counts products with a receipt after a measured start, so it can be held against the twelve ids
// here.
const std::vector<std::string> kOwned = {
    "com.stuntline.removeads",
    "com.stuntline.removeads.vip",
    "com.stuntline.unlockall",
    "com.stuntline.unlockall.vip",
    "com.stuntline.unlockall.sale",
    "com.stuntline.unlockall.offer",
    "com.stuntline.unlockall.offer.deal",
    "com.stuntline.vip.gold.weekly",
    "com.stuntline.vip.gold.monthly",
    "com.stuntline.vip.gold.yearly",
    "com.stuntline.vip.diamond.weekly",
    "com.stuntline.vip.diamond.monthly",
};

// Scene builder registered as "StoreBench", run when Start boots that scene. One object carries
// all the handlers, and the canvas carries the subscription page and nine texts. StoreStart finds
// the texts again by the names Label0 to Label8, so the count and the names must match there.
void BuildScene() {
    engine::GameObject* go = engine::GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>();
    go->AddComponent<ServerDataHandler>();
    go->AddComponent<GameDataHandler>();
    go->AddComponent<QuorinLibHandler_Quorin>();
    go->AddComponent<LocalNotificationHandler_Quorin>();
    go->AddComponent<BridgeManager_Quorin>();
    content::AddStoreHandler(go, *Settings::FromJson(R"({"InappPurchaseHandler": {"Base64Key": "BENCH-KEY"}})"));
    engine::GameObject* canvas = engine::GameObject::Create("Canvas");
    content::BuildSubscriptionPage(canvas->transform(), canvas->transform());
    for (int i = 0; i < 9; ++i)
        engine::GameObject::Create("Label" + std::to_string(i), canvas->transform())->AddComponent<engine::Text>();
}

// Members are destroyed in reverse order, so the run goes first while this struct still holds the
// store it was using.
struct Launch {
    std::shared_ptr<sandbox::SandboxStore> store;
    std::unique_ptr<engine::ApplicationRun> run;
};

// Makes a new store and a new run over the given data folder; purchases carry over between
// launches only through that folder. The store is installed before the run boots, and the fixed
// clock gives each launch the same game time.
Launch Start(const std::string& dataDir) {
    Launch l;
    sandbox::StoreBehaviour b;
    b.initDelay = b.purchaseDelay = b.consumeDelay = 0;
    l.store = std::make_shared<sandbox::SandboxStore>(b);
    sandbox::InstallStore(l.store);
    engine::RunOptions options;
    options.dataDir = dataDir;
    options.clock = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    l.run = std::make_unique<engine::ApplicationRun>(options);
    l.run->Boot("StoreBench");
    l.run->Step(1.0 / 60);
    // Set after the boot and the first frame, so it is true when the caller reaches Initialize,
    // whatever those two did to it.
    PluginManager::isInternetAvailable = true;
    return l;
}

// Works in two phases: one untimed launch buys the products, then each iteration starts over the
// same folder and adds up only the main-loop pieces.
void StoreStart(benchmark::State& state) {
    engine::LogBook::SetEcho({});
    engine::LogBook::SetCapacity(1000);
    engine::SceneRegistry::Register("StoreBench", 93, BuildScene);
    sandbox::InstallNativeLibrary(std::make_shared<sandbox::NativeSupportLibrary>());
    std::string templ = (std::filesystem::temp_directory_path() / "stuntline-store-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and returns the same buffer, which is why
    // templ must be a writable string.
    const std::string dataDir = ::mkdtemp(templ.data());

    {  // The player's purchases, once.
        Launch l = Start(dataDir);
        InappPurchaseHandler::Instance->Initialize();
        for (int i = 0; i < 4; ++i) l.run->Step(1.0 / 60);
        for (const std::string& id : kOwned) {
            InappPurchaseHandler::Instance->PurchaseProduct(id);
            // Four frames after each request let its answer be delivered before the next purchase
            // is made.
            for (int i = 0; i < 4; ++i) l.run->Step(1.0 / 60);
        }
        GameDataHandler::Instance->OnApplicationPause(true);
    }

    std::size_t owned = 0;
    double initializeTime = 0, deliveryTime = 0, labelTime = 0;
    for (auto _ : state) {
        Launch l = Start(dataDir);
        InappPurchaseHandler& handler = *InappPurchaseHandler::Instance;
        double mainLoop = 0;
        auto t0 = Clock::now();
        handler.Initialize();
        mainLoop += std::chrono::duration<double>(Clock::now() - t0).count();
        initializeTime += std::chrono::duration<double>(Clock::now() - t0).count();
        // Waits at most ten frames for the store's answer. Only the frame that turns isIntialized
        // true is added to the sums; frames before it are dropped by the continue.
        for (int frame = 0; frame < 10 && !handler.isIntialized; ++frame) {
            l.store->Flush();  // the client's thread, beside the main loop
            t0 = Clock::now();
            l.run->Step(1.0 / 60);
            if (!handler.isIntialized) continue;
            mainLoop += std::chrono::duration<double>(Clock::now() - t0).count();
            deliveryTime += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        if (!handler.isIntialized) {
            state.SkipWithError("the store did not start");
            break;
        }
        t0 = Clock::now();
        std::vector<engine::Text*> labels;
        for (int i = 0; i < 9; ++i)
            labels.push_back(engine::GameObject::Find("Label" + std::to_string(i))->GetComponent<engine::Text>());
        using P = PluginManager::InAppPriceType;
        PluginManager& hub = *PluginManager::Instance;
        hub.SetProductText(0, labels[0], P::Normal);
        hub.SetProductText(1, labels[1], P::Normal);
        // Products 2 to 6 go to the labels with the same numbers. Product 1 is shown a second time
        // on label 7, and product 7 takes label 8 at its discount price.
        for (int i = 0; i < 5; ++i) hub.SetProductText(2 + i, labels[static_cast<std::size_t>(2 + i)], P::Normal);
        hub.SetProductText(1, labels[7], P::Normal);
        hub.SetProductText(7, labels[8], P::DisCount);
        SubscriptionHandler::Instance->LoadData(SubscriptionHandler::GOLD);
        mainLoop += std::chrono::duration<double>(Clock::now() - t0).count();
        labelTime += std::chrono::duration<double>(Clock::now() - t0).count();
        // With UseManualTime the reported time is this value, so the launch, the Flush calls and
        // the teardown stay out of it.
        state.SetIterationTime(mainLoop);
        owned = 0;
        for (const auto& [id, product] : handler.products) owned += product->hasReceipt ? 1 : 0;
        state.PauseTiming();
        l.run.reset();
        state.ResumeTiming();
    }
    state.counters["owned"] = static_cast<double>(owned);
    // Where the main-loop time goes, per start (microseconds).
    const double starts = static_cast<double>(state.iterations());
    // Seconds over all starts become microseconds per start: 0.005 s over 50 starts gives 100.
    state.counters["initialize_us"] = 1e6 * initializeTime / starts;
    state.counters["answer_frame_us"] = 1e6 * deliveryTime / starts;
    state.counters["labels_us"] = 1e6 * labelTime / starts;
    sandbox::InstallStore(nullptr);
    sandbox::InstallNativeLibrary(nullptr);
    std::filesystem::remove_all(dataDir);
}
BENCHMARK(StoreStart)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
