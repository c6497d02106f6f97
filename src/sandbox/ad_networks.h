#pragma once
// Stand-ins for the six advert networks. Each behaves like its network's client library, driven
// by the "ads" section of the sandbox profile: initialisation that succeeds or fails, loads that
// fill or not after a latency, shown adverts that end watched, closed early, failed or (where
// the network checks with a server) not validated. Networks whose real library reports on a
// thread of its own (AdMob, Facebook Audience Network) report here on a library thread too; the
// others report on the main loop, in the frame system this file installs.
//
// What the player would see (an advert put on the screen, and gone again) is recorded in
// AdScreen and logged with a "[device]" prefix; a full-screen advert takes the application's
// focus while it is up, as the advert's own activity would.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/ads_profile.h"

namespace sandbox {

class ServiceThread;

enum class AdKind { Interstitial, Rewarded };

struct AdScreenEvent {
    std::string network;  // "Unity Ads", "AdMob", ...
    std::string text;     // "rewarded video on screen", "rewarded video gone: watched", ...
    bool operator==(const AdScreenEvent&) const = default;
};

// A full-screen advert up now: who shows it, what it is ("interstitial", "rewarded video"), since
// when (unscaled game time) and for how long it is meant to stay (its full length).
struct ShownAdvert {
    std::string network, what;
    double shownAt = 0, seconds = 0;
};

// What the advert networks have put on the screen, in order.
class AdScreen {
public:
    static void Record(const std::string& network, const std::string& text);
    [[nodiscard]] static std::vector<AdScreenEvent> Events();
    // The events from index `first` on (none when there are no more).
    [[nodiscard]] static std::vector<AdScreenEvent> EventsFrom(std::size_t first);
    // Full-screen adverts up right now: while one is, the game behind it cannot be touched.
    [[nodiscard]] static int FullScreenShown();
    // The full-screen adverts up now, the oldest first.
    [[nodiscard]] static std::vector<ShownAdvert> OnScreen();
    static void Clear();
};

// The machinery every network stand-in shares: its behaviour, its random draws, and reports
// that fall due later.
class AdNetworkCore {
public:
    AdNetworkCore(std::string name, AdNetworkBehaviour behaviour, bool reportsOnLibraryThread);
    ~AdNetworkCore();
    AdNetworkCore(const AdNetworkCore&) = delete;
    AdNetworkCore& operator=(const AdNetworkCore&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const AdNetworkBehaviour& behaviour() const { return behaviour_; }
    [[nodiscard]] const AdKindBehaviour& Kind(AdKind kind) const;
    // Draws are reproducible from the run's seed; each network draws from its own sequence.
    void Seed(std::uint64_t seed);
    // Whether the next load of `kind` gets an advert.
    bool DrawFill(AdKind kind);
    // How the next shown advert of `kind` ends.
    AdOutcome NextOutcome(AdKind kind);

    // Main thread. `seconds` of unscaled game time from now, and never before the next frame:
    // `onMain` runs on the main loop (the library's own bookkeeping, what the screen shows),
    // then `report` runs where this network reports (the main loop, or the library thread).
    void After(double seconds, std::function<void()> onMain, std::function<void()> report = {});
    // Main loop, every frame: runs what has fallen due.
    void DeliverDue();
    // Reports waiting to fall due.
    [[nodiscard]] std::size_t Pending() const { return pending_.size(); }
    // Waits until the library thread has delivered everything handed to it.
    void Flush();

    // A full-screen advert goes up or comes down: recorded, and the game loses or regains focus.
    void AdvertShown(const std::string& what);
    void AdvertGone(const std::string& what);

private:
    struct Report {
        double due;
        std::int64_t afterFrame;
        std::uint64_t seq;
        std::function<void()> onMain, report;
    };
    std::string name_;
    AdNetworkBehaviour behaviour_;
    std::mt19937_64 rng_;
    std::size_t fillCursor_[2] = {0, 0};
    std::size_t outcomeCursor_[2] = {0, 0};
    std::vector<Report> pending_;
    std::uint64_t nextSeq_ = 0;
    std::unique_ptr<ServiceThread> thread_;
};

// One network's stand-in as the table of stand-ins (ad_networks.cpp) installs it. Each stand-in
// also implements its network's client interface in platform/ and is installed in that slot.
class AdNetworkStandIn {
public:
    virtual ~AdNetworkStandIn() = default;
    AdNetworkStandIn(const AdNetworkStandIn&) = delete;
    AdNetworkStandIn& operator=(const AdNetworkStandIn&) = delete;
    [[nodiscard]] AdNetworkCore& core() { return *core_; }
    [[nodiscard]] std::shared_ptr<AdNetworkCore> sharedCore() const { return core_; }

protected:
    AdNetworkStandIn(std::string name, const AdNetworkBehaviour& behaviour, bool reportsOnLibraryThread)
        : core_(std::make_shared<AdNetworkCore>(std::move(name), behaviour, reportsOnLibraryThread)) {}
    std::shared_ptr<AdNetworkCore> core_;
};

// One row of the table of stand-ins: the network's section of the profile ("ads.<key>"), where
// the profile keeps it, and how its stand-in is made and put in its platform slot (a null
// behaviour empties the slot).
struct AdNetworkStandInRow {
    std::string_view key;
    AdNetworkBehaviour AdsProfile::*behaviour;
    std::shared_ptr<AdNetworkStandIn> (*install)(const AdNetworkBehaviour* behaviour);
};
// The table, in the order the networks deliver their reports within a frame.
[[nodiscard]] std::span<const AdNetworkStandInRow> AdNetworkStandIns();

// The stand-ins installed for a profile, in the table's order; a network the profile leaves out
// of the build has none.
struct SandboxAdNetworks {
    std::vector<std::shared_ptr<AdNetworkStandIn>> installed;
    // Seeds every network's draws (the program passes the run's seed).
    void Seed(std::uint64_t seed) const;
    void Flush() const;
};

// Installs the enabled networks of `ads` in their platform slots (replacing what was there) and
// has every application run deliver their reports.
SandboxAdNetworks InstallAdNetworks(const AdsProfile& ads, std::uint64_t seed = 1);
void UninstallAdNetworks();

}  // namespace sandbox
