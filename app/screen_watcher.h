#pragma once
// The screen watcher: what the player sees, reported once per change to the transcript (scene
// loads, pages shown and hidden, toasts, dialogs and the rest the device shows). Every player of
// a session (the autopilot, an input script, a remote driver, a person at the window) is watched
// by one.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/transcript.h"
#include "platform/object.h"
#include "platform/ref.h"

namespace sandbox {
class NativeSupportLibrary;
}

namespace app {

// An object found by name: its handle, and the object itself, read only while the handle has not
// expired. The runtime owns every object and destroys it on the main thread, so an unexpired
// handle means a live object; reading it needs no lock of the handle.
struct NamedObject {
    engine::Ref<engine::GameObject> ref;
    engine::GameObject* object = nullptr;
    [[nodiscard]] engine::GameObject* get() const { return ref ? object : nullptr; }
};

// Objects by name in the loaded scenes, hidden ones included; re-read after every scene load, so
// a look at the screen costs no search through the whole scene. Names are looked up as they are
// (no string is made for a lookup). One index serves the screen watcher and the autopilot; the
// watcher empties it when a scene loads.
class SceneIndex {
public:
    void Invalidate() { cache_.clear(); }
    // Every object of that name, shown or not.
    const std::vector<NamedObject>& All(std::string_view name);
    // The first shown object of that name.
    engine::GameObject* Shown(std::string_view name);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::vector<NamedObject>, NameHash, std::equal_to<>> cache_;
};
// The program's one index (main thread only).
SceneIndex& SceneObjects();

// Watches the screen and reports each change once to the transcript: scene loads, pages shown
// and hidden, and what the device put up (toasts, dialogs, share sheets, ...). The autopilot and
// the script player report through it too.
class ScreenWatcher {
public:
    ScreenWatcher(Transcript& transcript, sandbox::NativeSupportLibrary* device);
    // With a transcript of its own, in text form, written to `out`.
    ScreenWatcher(std::ostream& out, sandbox::NativeSupportLibrary* device);
    ~ScreenWatcher();
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    // Looks at the screen once (after a frame).
    void Look();
    // Something else to look at after every frame (another stand-in's events), after the
    // pages and the device, in the order added.
    void Watch(std::function<void(Transcript&)> look);
    // A line of the player's own (decisions, results).
    void Say(const std::string& text, Fields fields = {});
    // The session's outcome (the last line of the transcript).
    void Summary(const std::string& text, Fields fields = {});
    [[nodiscard]] Transcript& transcript() { return *transcript_; }
    [[nodiscard]] sandbox::NativeSupportLibrary* device() const { return device_; }
    // Toasts seen so far, oldest first.
    [[nodiscard]] const std::vector<std::string>& toasts() const { return toasts_; }

private:
    struct Page {
        std::string name;
        std::vector<NamedObject> objects;
        bool shown = false;
    };
    void Listen();
    void Resolve();

    std::unique_ptr<Transcript> own_;
    Transcript* transcript_;
    sandbox::NativeSupportLibrary* device_;
    int listener_ = -1;
    bool sceneChanged_ = true;
    std::vector<Page> pages_;
    std::size_t deviceEvents_ = 0;
    std::vector<std::string> toasts_;
    std::vector<std::function<void(Transcript&)>> watches_;
};

}  // namespace app
