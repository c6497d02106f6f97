/*
 * Validates the two device members of a profile and plays out store visits: opening a "market:"
 * address pauses the current world, and a frame system resumes it when the visit is over. The
 * installed behaviour sits in one process-wide slot, while the visit itself is tracked per world.
 * The start of a run and the URL listener both copy the slot into the world's system.
 */
#include "sandbox/device_session.h"

#include <cmath>
#include <memory>

#include "platform/log.h"
#include "platform/time.h"
#include "runtime/app_run.h"
#include "runtime/device_events.h"
#include "runtime/world.h"

namespace sandbox {
namespace {

constexpr double kLongestVisit = 600;

// Per world: the visit under way, if any. The player is away from the game until `backAt`
// (unscaled seconds since the run started); the world keeps stepping meanwhile, as the engine
// of a paused app keeps its clock.
class StorePageSystem final : public engine::FrameSystem {
public:
    StorePageBehaviour behaviour;
    bool away = false;
    double backAt = 0;

    // With returnAfter 2, a page opened at unscaled second 40 sets backAt to 42, and the first
    // frame at or past 42 resumes the game. The flag is set before the pause, so a page opened
    // while the pause takes effect cannot push backAt further out.
    void Leave(engine::World& world) {
        if (away) return;  // a second page opened from the store itself changes nothing
        away = true;
        backAt = engine::Time::unscaledTime() + behaviour.returnAfter;
        engine::Debug::Log("[device] the player leaves the game for the store page");
        world.SetApplicationPaused(true);
    }
    void AfterUpdate(float) override {
        if (!away || engine::Time::unscaledTime() < backAt) return;
        away = false;
        engine::Debug::Log("[device] the player is back in the game");
        if (engine::World* w = engine::World::Current()) w->SetApplicationPaused(false);
    }
};

std::unique_ptr<StorePageBehaviour>& Installed() {
    static std::unique_ptr<StorePageBehaviour> slot;
    return slot;
}

// Reuses the world's system if it has one, since a second would keep its own away flag and pause
// the world independently.
StorePageSystem* SystemOf(engine::World& world) {
    if (auto* s = world.GetSystem<StorePageSystem>()) return s;
    return &world.AddSystem<StorePageSystem>();
}

}  // namespace

bool ReadProfileClock(const engine::JsonValue* value, std::optional<engine::DateTime>& field, std::string* error) {
    if (!value) return true;
    // A value that is not a string ends up as nullopt too, so it shares the error for unparsable
    // text.
    std::optional<engine::DateTime> t = value->isString() ? engine::DateTime::Parse(value->asString()) : std::nullopt;
    if (!t) {
        if (error) *error = "clock must be a local date and time \"YYYY-MM-DD HH:MM:SS\"";
        return false;
    }
    field = t;
    return true;
}

bool ReadStorePage(const engine::JsonValue* value, StorePageBehaviour& field, std::string* error) {
    if (!value) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!value->isObject()) return fail("storePage must be an object");
    // Members are collected in a copy, so a bad one found after a good one leaves field wholly
    // unchanged.
    StorePageBehaviour b = field;
    for (const auto& [key, member] : value->asObject()) {
        if (key == "leave") {
            if (!member.isBool()) return fail("storePage.leave must be true or false");
            b.leave = member.asBool();
        } else if (key == "returnAfter") {
            // NaN would slip through both range comparisons, hence the finite test; 0 and 600
            // themselves are accepted.
            if (!member.isNumber() || !std::isfinite(member.asDouble()) || member.asDouble() < 0 ||
                member.asDouble() > kLongestVisit)
                return fail("storePage.returnAfter must be a number of seconds from 0 to 600");
            b.returnAfter = member.asDouble();
        } else {
            return fail("storePage." + key + " is not a member of a profile");
        }
    }
    field = b;
    return true;
}

void InstallStorePageVisits(const StorePageBehaviour& behaviour) {
    static const bool registered = [] {
        // Every later run gets the behaviour installed at the time it starts.
        engine::ApplicationRun::RegisterSystem([](engine::World& w) {
            if (Installed()) SystemOf(w)->behaviour = *Installed();
        });
        return true;
    }();
    (void)registered;
    Installed() = std::make_unique<StorePageBehaviour>(behaviour);
    if (engine::World* w = engine::World::Current()) SystemOf(*w)->behaviour = behaviour;
    engine::SetOpenURLListener([](const std::string& url) {
        engine::World* w = engine::World::Current();
        if (!w || !Installed() || !Installed()->leave || url.rfind("market:", 0) != 0) return;
        StorePageSystem* s = SystemOf(*w);
        s->behaviour = *Installed();
        s->Leave(*w);
    });
}

// A visit already under way still ends, because the world's system holds its own backAt and does
// not read the slot.
void UninstallStorePageVisits() {
    engine::SetOpenURLListener({});
    Installed().reset();
}

}  // namespace sandbox
