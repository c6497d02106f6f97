// The hub's start-up: connectivity probe, network time, the two configuration documents, the
// version check with its update dialog, the opening advert's preparation, the remaining
// services, then "BaseScene" (online) or straight to NextScene (offline).
//
// Every wait of this sequence ends: requests have a time limit, a document that cannot be had
// from anywhere leaves its record absent, and a check that lacks what it needs moves on as if
// there were no configuration. So the player always reaches the next scene.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/web.h"
#include "progress/scene_names.h"
#include "services/admob_handler.h"
#include "services/facebook_ads_handler.h"
#include "services/internet_handler.h"
#include "services/ironsource_handler.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_ad_handler.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "services/track_installs_handler.h"
#include "services/vungle_handler.h"

namespace {

std::vector<std::string_view> Split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t next = text.find(at);
        parts.push_back(text.substr(0, next));
        if (next == std::string_view::npos) return parts;
        text.remove_prefix(next + 1);
    }
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A decimal integer field, surrounding blanks allowed (a reply usually ends in a line break).
bool Field(std::string_view text, int& out) {
    text = Trim(text);
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

}  // namespace

void PluginManager::Awake() {
    Instance = this;
    engine::GameObject::DontDestroyOnLoad(gameObject());
    engine::Debug::Log(engine::Application::persistentDataPath());
}

void PluginManager::Start() { StartCoroutine(StartupSequence()); }

void PluginManager::Update() {
    lastShown += engine::Time::deltaTime();
    TickAdverts(engine::Time::unscaledDeltaTime());
}

engine::DateTime PluginManager::CurrentDateTime() const {
    return currentDateTime.AddSeconds(engine::Time::realtimeSinceStartup());
}

std::optional<engine::DateTime> PluginManager::ParseNetworkTime(std::string_view reply) {
    const auto halves = Split(reply, '#');
    if (halves.size() != 2) return std::nullopt;
    const auto date = Split(halves[0], '-');
    const auto time = Split(halves[1], ':');
    if (date.size() != 3 || time.size() != 3) return std::nullopt;
    int day, month, year, hour, minute, second;
    if (!Field(date[0], day) || !Field(date[1], month) || !Field(date[2], year) || !Field(time[0], hour) ||
        !Field(time[1], minute) || !Field(time[2], second))
        return std::nullopt;
    return engine::DateTime::Make(year, month, day, hour, minute, second);
}

engine::Coroutine PluginManager::StartupSequence() {
    bool connected = false;
    if (InternetHandler::Instance) {
        co_await InternetHandler::Instance->CheckInternetConnection([&connected](bool isConnected) { connected = isConnected; });
    } else {
        engine::Debug::LogError("PluginManager: no connectivity probe on the service object; starting offline");
    }
    isInternetAvailable = connected;
    StartCoroutine(FetchNetworkTime());

    if (!connected) {
        engine::SceneManager::LoadScene(NextScene);
        co_return;
    }
    if (!ServerDataHandler::Instance) {
        engine::Debug::LogError("PluginManager: no configuration loader on the service object; going on without a configuration");
        ContinueToGame();
        co_return;
    }
    ServerDataHandler::Instance->StartCoroutine(ServerDataHandler::Instance->LoadServerData());
}

engine::Coroutine PluginManager::FetchNetworkTime() {
    if (!isInternetAvailable) {
        currentDateTime = engine::DeviceClock::Now();
        co_return;
    }
    auto request = engine::WebRequest::Get(TimeServer + "/time.php", requestTimeOut);
    co_await request->Send();
    if (request->isNetworkError() || request->isHttpError()) {
        engine::Debug::LogWarning("The network time could not be fetched (" + request->error() + "); using the device clock");
        currentDateTime = engine::DeviceClock::Now();
        co_return;
    }
    if (const auto parsed = ParseNetworkTime(request->text())) {
        currentDateTime = *parsed;
        hasNetworkTime = true;
    } else {
        engine::Debug::LogWarning("The time service answered \"" + request->text().substr(0, 64) +
                                  "\", which is not a time; using the device clock");
        currentDateTime = engine::DeviceClock::Now();
    }
}

void PluginManager::OnServerDataLoaded() {
    if (ServerDataHandler::Instance && ServerDataHandler::Instance->BaseData)
        lastShown = ServerDataHandler::Instance->BaseData->AdsDelay.AdToAdDelay;
    CheckGameUpdatedVersion();
}

void PluginManager::CheckGameUpdatedVersion() {
    ServerDataHandler* loader = ServerDataHandler::Instance.get();
    QuorinLibHandler_Quorin* bridge = QuorinLibHandler_Quorin::Instance.get();
    // Without the base document or a native dialog to ask with there is no check to make;
    // start-up goes on as it does without a configuration rather than stopping here.
    if (!loader || !loader->BaseData || !bridge || !bridge->nativeFunctionalities) {
        ContinueToGame();
        return;
    }
    const std::string family = bridge->GetArchitecture();
    const ::Version& published = loader->BaseData->version;
    std::string latest;
    if (family == "ARM") latest = published.armv7;
    else if (family == "X86") latest = published.x86;
    else {
        ContinueToGame();
        return;
    }
    // An absent published version is held as "", and counts as different.
    if (!latest.empty() && latest == engine::Application::version()) {
        ContinueToGame();
        return;
    }
    bridge->ShowAlertDialog("Please Update The Game To Latest Version!!!", "Update", "Cancel", NativeDialogType::UPDATEPOPUP);
    updatePromptOpen_ = true;
    StartCoroutine(UpdatePromptTimeLimit());
}

// Counts only the time the player spends in the game: a visit to the store page is over when the
// application resumes, which answers the dialog by itself.
engine::Coroutine PluginManager::UpdatePromptTimeLimit() {
    float waited = 0;
    while (updatePromptOpen_ && waited < requestTimeOut) {
        co_await engine::NextFrame{};
        if (!applicationPaused_) waited += engine::Time::unscaledDeltaTime();
    }
    if (!updatePromptOpen_) co_return;
    engine::Debug::LogWarning("The update dialog got no answer in time; start-up goes on");
    OnUpdateVersionCancel();
}

void PluginManager::OnUpdateVersionCancel() {
    updatePromptOpen_ = false;
    if (updateDeclined_) return;
    updateDeclined_ = true;
    ContinueToGame();
}

void PluginManager::OnApplicationPause(bool paused) { applicationPaused_ = paused; }

void PluginManager::ContinueToGame() {
    const ::BaseData* base =
        ServerDataHandler::Instance && ServerDataHandler::Instance->BaseData ? &*ServerDataHandler::Instance->BaseData : nullptr;
    const ADS first = base && !base->MenuAds.empty() ? base->MenuAds.front() : ADS::ADS_NONE;
    if (first == ADS::ADS_QUORIN && QuorinAdHandler_Quorin::Instance) {
        QuorinAdHandler_Quorin::Instance->StartCoroutine(QuorinAdHandler_Quorin::Instance->Initialize());
        return;
    }
    if (first == ADS::ADS_ADMOB && AdmobHandler_Quorin::Instance && engine::AdMobClient::Installed()) {
        // The AdMob handler's first interstitial result (loaded or failed) moves start-up on. A
        // network that never answers must not hold the player: the same time limit as every
        // other start-up request.
        AdmobHandler_Quorin::Instance->Initialize();
        Invoke(
            "AdmobWaitOver",
            [this] {
                if (leftStartup_) return;
                engine::Debug::LogWarning("AdMob gave no first interstitial result in time; start-up goes on without it");
                LoadNextScene();
            },
            requestTimeOut);
        return;
    }
    // Every other entry (and no configuration at all): nothing to wait for.
    LoadNextScene();
}

void PluginManager::OnQuorinAdLoaded() { LoadNextScene(); }

void PluginManager::OnAdmobInitialized() { LoadNextScene(); }

void PluginManager::LoadNextScene() {
    // Start-up hands over once; a late report of a network that was waited for changes nothing.
    if (leftStartup_) return;
    leftStartup_ = true;
    if (engine::Application::internetReachability() != engine::NetworkReachability::NotReachable) OnDataLoaded();
    engine::SceneManager::LoadScene(scenes::kBase);
}

void PluginManager::OnDataLoaded() {
    if (IronSourceHandler::Instance) IronSourceHandler::Instance->Initialize();
    if (VungleAdHandler_Quorin::Instance) VungleAdHandler_Quorin::Instance->Initialize();
    // Facebook's sign-in handler answers a named message on this object, queued on the main loop.
    if (gameObject()) {
        engine::Ref<engine::GameObject> self(gameObject());
        MainThread::Call([self] {
            if (self) self->SendMessage("FacebookInitialize");
        });
    }
    if (FacebookAdsHandler::Instance) FacebookAdsHandler::Instance->Initialize();
    if (TrackInstallsHandler::Instance)
        TrackInstallsHandler::Instance->StartCoroutine(TrackInstallsHandler::Instance->Initialize());
    // The house advert leads and AdMob serves interstitials: the AdMob handler makes its
    // interstitial object now (it was not needed for the opening advert).
    const ::BaseData* base =
        ServerDataHandler::Instance && ServerDataHandler::Instance->BaseData ? &*ServerDataHandler::Instance->BaseData : nullptr;
    if (base && !base->MenuAds.empty() && base->MenuAds.front() == ADS::ADS_QUORIN &&
        std::find(base->InterstitialAds.begin(), base->InterstitialAds.end(), ADS::ADS_ADMOB) != base->InterstitialAds.end() &&
        AdmobHandler_Quorin::Instance)
        AdmobHandler_Quorin::Instance->Initialize();
}
