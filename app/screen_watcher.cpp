/*
 * Tells a transcript what changes on the screen: scenes as they load, then, at each Look, pages
 * that came or went and new device events, followed by the added watchers. Loading a scene only
 * sets a flag; the next Look resolves the page names again through the shared SceneIndex and from
 * then on tests the kept handles. Look therefore has to be called regularly, as nothing but the
 * scene line is reported without it.
 */
#include "app/screen_watcher.h"

#include <array>
#include <cstdlib>

#include "platform/scenes.h"
#include "sandbox/native_library.h"

using engine::GameObject;

namespace app {
namespace {

// The pages a player notices appearing and going.
const std::array<const char*, 20> kPages = {
    "SubscriptionPage", "DailyBonusPopup", "ModeSelection", "ThemeSelection", "SettingsPage", "StorePage", "HelpPage",
    "SliderMenuAd",     "Loading",         "DiscountPopup", "ResultPage",     "FailPage",     "PausePage", "ShopPage",
    "SharePopup",       "RatePopup",       "TaskBriefing",  "TaskTimer",      "MiniMap",      "MenuAd",
};

}  // namespace

// An empty result is cached as well, so an object made later under that name is not found while
// the entry stands.
const std::vector<NamedObject>& SceneIndex::All(std::string_view name) {
    auto it = cache_.find(name);
    if (it == cache_.end()) {
        std::vector<NamedObject> found;
        for (GameObject* o : GameObject::FindAllByName(name)) found.push_back({o, o});
        it = cache_.emplace(std::string(name), std::move(found)).first;
    }
    return it->second;
}

// Only the lookup by name is cached. Whether an object still exists and is active is asked each
// time, so showing or hiding one needs no invalidation.
GameObject* SceneIndex::Shown(std::string_view name) {
    for (const NamedObject& o : All(name))
        if (GameObject* g = o.get(); g && g->activeInHierarchy()) return g;
    return nullptr;
}

// One index, built on the first call and shared by all callers, so invalidating it affects every
// one of them.
SceneIndex& SceneObjects() {
    static SceneIndex index;
    return index;
}

namespace {
SceneIndex& Index() { return SceneObjects(); }
}  // namespace

// The transcript is borrowed and must outlive the watcher. `device` may be null, and Look then
// skips the device events.
ScreenWatcher::ScreenWatcher(Transcript& transcript, sandbox::NativeSupportLibrary* device)
    : transcript_(&transcript), device_(device) {
    Listen();
}

// `transcript_` is read from `own_`, which works only while `own_` is declared first in the class.
ScreenWatcher::ScreenWatcher(std::ostream& out, sandbox::NativeSupportLibrary* device)
    : own_(std::make_unique<Transcript>(out)), transcript_(own_.get()), device_(device) {
    Listen();
}

void ScreenWatcher::Listen() {
    listener_ = engine::SceneManager::AddSceneLoaded([this](const engine::SceneInfo& scene) {
        sceneChanged_ = true;
        transcript_->Scene(scene.name);
    });
}

// The listener holds `this`, so leaving it registered would let a later scene load call into a
// destroyed watcher.
ScreenWatcher::~ScreenWatcher() { engine::SceneManager::RemoveListener(listener_); }

void ScreenWatcher::Resolve() {
    // Must come before the lookups, or All would answer with the previous scene's objects.
    Index().Invalidate();
    pages_.clear();
    for (const char* name : kPages) {
        Page page;
        page.name = name;
        page.objects = Index().All(name);
        if (!page.objects.empty()) pages_.push_back(std::move(page));
    }
}

void ScreenWatcher::Say(const std::string& text, Fields fields) { transcript_->Pilot(text, std::move(fields)); }

void ScreenWatcher::Summary(const std::string& text, Fields fields) {
    transcript_->Summary(text, std::move(fields));
    // Only a transcript made here is closed; a borrowed one stays open for its owner.
    if (own_) own_->Close();
}

void ScreenWatcher::Watch(std::function<void(Transcript&)> look) { watches_.push_back(std::move(look)); }

void ScreenWatcher::Look() {
    // Several loads between two Looks cost a single Resolve.
    if (sceneChanged_) {
        sceneChanged_ = false;
        Resolve();
    }
    for (Page& page : pages_) {
        bool shown = false;
        for (const NamedObject& o : page.objects)
            if (GameObject* g = o.get(); g && g->activeInHierarchy()) {
                shown = true;
                break;
            }
        // Only a change is reported, and objects sharing a name count as one page, shown while at
        // least one of them is active.
        if (shown != page.shown) {
            page.shown = shown;
            transcript_->Page(page.name, shown);
        }
    }
    if (device_) {
        // What the device has put on the screen by the end of this frame.
        device_->Flush();
        for (const auto& e : device_->EventsFrom(deviceEvents_)) {
            // Counts the events handled, so the next Look starts at the first new one and none is
            // told twice.
            ++deviceEvents_;
            const char* kind = sandbox::ToString(e.kind);
            transcript_->AlreadyReported(std::string("[device] ") + kind + ": " + e.text);
            if (e.kind == sandbox::DeviceEventKind::Toast) {
                toasts_.push_back(e.text);
                Fields fields{{"toast", e.text}};
                // A toast that pays says how much.
                if (e.text.find("Cash Added") != std::string::npos) {
                    // Takes the first run of digits wherever it stands: "Cash Added 500" and "500
                    // Cash Added" both give 500. Without digits the field is left out.
                    const std::size_t digits = e.text.find_first_of("0123456789");
                    if (digits != std::string::npos)
                        fields.emplace_back("cash added", std::int64_t{std::atoll(e.text.c_str() + digits)});
                }
                transcript_->Toast(e.text, std::move(fields));
            } else if (e.kind == sandbox::DeviceEventKind::Dialog) {
                transcript_->Dialog(e.text);
            } else {
                transcript_->Device(kind, e.text);
            }
        }
    }
    // Runs last, so what the watchers write follows this Look's page and device lines.
    for (auto& look : watches_) look(*transcript_);
}

}  // namespace app
