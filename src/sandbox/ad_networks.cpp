#include "sandbox/ad_networks.h"

#include <algorithm>
#include <functional>

#include "platform/log.h"
#include "platform/time.h"
#include "runtime/app_run.h"
#include "runtime/world.h"
#include "sandbox/ad_network_sandboxes.h"
#include "sandbox/service_thread.h"

namespace sandbox {
namespace {

// One record shared by all networks and guarded by its mutex. AdvertShown and AdvertGone change
// fullScreen and shown under the same lock, so a reader does not catch one updated without the
// other.
struct ScreenRecord {
    std::mutex mutex;
    std::vector<AdScreenEvent> events;
    std::vector<ShownAdvert> shown;
    int fullScreen = 0;
};
ScreenRecord& Screen() {
    static ScreenRecord record;
    return record;
}

// The cores of the installed networks; the frame system delivers their reports.
std::vector<std::weak_ptr<AdNetworkCore>>& InstalledCores() {
    static std::vector<std::weak_ptr<AdNetworkCore>> cores;
    return cores;
}

class AdReportSystem final : public engine::FrameSystem {
public:
    void AfterUpdate(float) override {
        // A report may install or uninstall networks; walk a snapshot (kept from frame to frame, so
        // a frame with nothing due allocates nothing).
        live_.clear();
        for (const auto& weak : InstalledCores())
            if (auto core = weak.lock()) live_.push_back(std::move(core));
        for (const auto& core : live_) core->DeliverDue();
        live_.clear();
    }

private:
    std::vector<std::shared_ptr<AdNetworkCore>> live_;
};

// With no current world both clocks read 0. A report queued and checked in that state has
// afterFrame 0 against frame 0, so it stays pending.
double Now() { return engine::World::Current() ? engine::Time::unscaledTime() : 0.0; }
std::int64_t FrameNow() { return engine::World::Current() ? engine::Time::frameCount() : 0; }

}  // namespace

// ---------------------------------------------------------------- screen

void AdScreen::Record(const std::string& network, const std::string& text) {
    {
        std::lock_guard lock(Screen().mutex);
        Screen().events.push_back({network, text});
    }
    // The program prints what the player sees from Events(), once, in frame order; the log keeps
    // a plain line (no "[device]" mark, which the transcript would print a second time).
    engine::Debug::Log("advert screen: " + network + " " + text);
}

// Returns a copy, so the caller can walk the events without holding the lock while further ones
// are added.
std::vector<AdScreenEvent> AdScreen::Events() {
    std::lock_guard lock(Screen().mutex);
    return Screen().events;
}

std::vector<AdScreenEvent> AdScreen::EventsFrom(std::size_t first) {
    std::lock_guard lock(Screen().mutex);
    const auto& events = Screen().events;
    // An index at or past the end gives an empty list. This also covers a caller whose index dates
    // from before a Clear.
    if (first >= events.size()) return {};
    return {events.begin() + static_cast<std::ptrdiff_t>(first), events.end()};
}

int AdScreen::FullScreenShown() {
    std::lock_guard lock(Screen().mutex);
    return Screen().fullScreen;
}

std::vector<ShownAdvert> AdScreen::OnScreen() {
    std::lock_guard lock(Screen().mutex);
    return Screen().shown;
}

void AdScreen::Clear() {
    std::lock_guard lock(Screen().mutex);
    Screen().events.clear();
    Screen().shown.clear();
    Screen().fullScreen = 0;
}

// ---------------------------------------------------------------- core

AdNetworkCore::AdNetworkCore(std::string name, AdNetworkBehaviour behaviour, bool reportsOnLibraryThread)
    : name_(std::move(name)), behaviour_(std::move(behaviour)) {
    if (reportsOnLibraryThread) thread_ = std::make_unique<ServiceThread>();
    Seed(1);
}

AdNetworkCore::~AdNetworkCore() = default;

const AdKindBehaviour& AdNetworkCore::Kind(AdKind kind) const {
    return kind == AdKind::Rewarded ? behaviour_.rewarded : behaviour_.interstitial;
}

void AdNetworkCore::Seed(std::uint64_t seed) {
    // Each network its own sequence, so adding a network to a list does not change another's draws.
    rng_.seed(seed ^ (std::hash<std::string>{}(name_)*0x9E3779B97F4A7C15ull));
    // Scripted sequences start over with the seed, so reseeding repeats both the random draws and
    // the listed ones.
    fillCursor_[0] = fillCursor_[1] = 0;
    outcomeCursor_[0] = outcomeCursor_[1] = 0;
}

// A scripted sequence wins over the rate and repeats: {true, false} gives fill, no fill, fill, and
// leaves the random generator untouched. Without one, a draw from 0 up to 1 is compared with the
// rate, so a rate of 0 never fills.
bool AdNetworkCore::DrawFill(AdKind kind) {
    const AdKindBehaviour& b = Kind(kind);
    std::size_t& cursor = fillCursor_[kind == AdKind::Rewarded];
    if (!b.fillSequence.empty()) return b.fillSequence[cursor++ % b.fillSequence.size()];
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < b.fillRate;
}

AdOutcome AdNetworkCore::NextOutcome(AdKind kind) {
    const AdKindBehaviour& b = Kind(kind);
    std::size_t& cursor = outcomeCursor_[kind == AdKind::Rewarded];
    // An empty list means that adverts are watched to the end, and it also keeps the modulo below
    // from dividing by zero.
    if (b.outcomes.empty()) return AdOutcome::Watched;
    return b.outcomes[cursor++ % b.outcomes.size()];
}

void AdNetworkCore::After(double seconds, std::function<void()> onMain, std::function<void()> report) {
    pending_.push_back({Now() + seconds, FrameNow(), nextSeq_++, std::move(onMain), std::move(report)});
}

// A report needs both its time reached and a later frame than the one that queued it. Queued in
// frame 7 with 0 seconds, it runs in frame 8 at the earliest.
void AdNetworkCore::DeliverDue() {
    if (pending_.empty()) return;
    const double now = Now();
    const std::int64_t frame = FrameNow();
    std::vector<Report> due;
    auto ready = [&](const Report& r) { return r.afterFrame < frame && r.due <= now; };
    for (auto& r : pending_)
        if (ready(r)) due.push_back(std::move(r));
    // Moving a report out leaves its plain due and afterFrame values intact, so the same test
    // still picks the right entries here. The erase comes before the callbacks because they may
    // call After, which appends to pending_.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), ready), pending_.end());
    // Runs by due time, not by queueing order: a 2 second wait queued at 10 is due at 12 and
    // follows a 0.5 second wait queued at 11, due at 11.5. Equal times fall back to the queueing
    // number.
    std::stable_sort(due.begin(), due.end(),
                     [](const Report& a, const Report& b) { return a.due < b.due || (a.due == b.due && a.seq < b.seq); });
    bool posted = false;
    for (auto& r : due) {
        if (r.onMain) r.onMain();
        if (!r.report) continue;
        if (thread_) {
            thread_->Post(std::move(r.report));
            posted = true;
        } else {
            r.report();
        }
    }
    // The library thread has its reports out before the frame goes on, so a session with the
    // same seed sees them in the same frame every time.
    if (posted) thread_->Flush();
}

void AdNetworkCore::Flush() {
    if (thread_) thread_->Flush();
}

// The wording of `what` matters: text containing "rewarded" selects the rewarded duration, and
// anything else gets the interstitial one. The lock ends with the inner block because Record takes
// the same mutex, which is not recursive.
void AdNetworkCore::AdvertShown(const std::string& what) {
    {
        std::lock_guard lock(Screen().mutex);
        ++Screen().fullScreen;
        const AdKind kind = what.find("rewarded") != std::string::npos ? AdKind::Rewarded : AdKind::Interstitial;
        Screen().shown.push_back({name_, what, Now(), Kind(kind).duration});
    }
    AdScreen::Record(name_, what + " on screen");
    if (engine::World* w = engine::World::Current()) w->SetApplicationFocus(false);
}

void AdNetworkCore::AdvertGone(const std::string& what) {
    {
        std::lock_guard lock(Screen().mutex);
        // Clear may have reset the record while an advert was up, so the count is kept from going
        // below zero and the search below may find nothing.
        if (Screen().fullScreen > 0) --Screen().fullScreen;
        auto& shown = Screen().shown;
        // Matches by network only, so the oldest advert of this network is the one removed.
        if (auto it = std::find_if(shown.begin(), shown.end(), [this](const ShownAdvert& a) { return a.network == name_; });
            it != shown.end())
            shown.erase(it);
    }
    AdScreen::Record(name_, what);
    if (engine::World* w = engine::World::Current()) w->SetApplicationFocus(true);
}

// ---------------------------------------------------------------- installing

namespace {

template <class StandIn, class Client>
std::shared_ptr<AdNetworkStandIn> InstallStandIn(const AdNetworkBehaviour* behaviour) {
    std::shared_ptr<StandIn> standIn = behaviour ? std::make_shared<StandIn>(*behaviour) : nullptr;
    Client::Install(standIn);
    return standIn;
}

// The networks of the sandbox by their profile key: a new network is one row.
constexpr AdNetworkStandInRow kStandIns[] = {
    {"unity", &AdsProfile::unity, InstallStandIn<UnityAdsSandbox, engine::UnityAdsClient>},
    {"admob", &AdsProfile::admob, InstallStandIn<AdMobSandbox, engine::AdMobClient>},
    {"vungle", &AdsProfile::vungle, InstallStandIn<VungleSandbox, engine::VungleClient>},
    {"ironsource", &AdsProfile::ironsource, InstallStandIn<IronSourceSandbox, engine::IronSourceClient>},
    {"facebook", &AdsProfile::facebook, InstallStandIn<AudienceNetworkSandbox, engine::AudienceNetworkClient>},
    {"applovin", &AdsProfile::applovin, InstallStandIn<AppLovinSandbox, engine::AppLovinClient>},
};

}  // namespace

std::span<const AdNetworkStandInRow> AdNetworkStandIns() { return kStandIns; }

void SandboxAdNetworks::Seed(std::uint64_t seed) const {
    for (const auto& standIn : installed) standIn->core().Seed(seed);
}

void SandboxAdNetworks::Flush() const {
    for (const auto& standIn : installed) standIn->core().Flush();
}

SandboxAdNetworks InstallAdNetworks(const AdsProfile& ads, std::uint64_t seed) {
    engine::ApplicationRun::EnsureSystem<AdReportSystem>();
    AdScreen::Clear();
    SandboxAdNetworks n;
    auto& cores = InstalledCores();
    cores.clear();
    for (const AdNetworkStandInRow& row : kStandIns) {
        const AdNetworkBehaviour& behaviour = ads.*row.behaviour;
        if (auto standIn = row.install(behaviour.enabled ? &behaviour : nullptr)) {
            cores.push_back(standIn->sharedCore());
            n.installed.push_back(std::move(standIn));
        }
    }
    n.Seed(seed);
    return n;
}

void UninstallAdNetworks() {
    InstalledCores().clear();
    for (const AdNetworkStandInRow& row : kStandIns) row.install(nullptr);
}

}  // namespace sandbox
