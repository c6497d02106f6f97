/*
 * Holds the process-wide facts about the device and the running application behind one shared
 * state object. Quit only raises a flag, which whoever drives the run reads through QuitRequested.
 */
#include <functional>
#include <mutex>
#include <string>

#include "platform/application.h"
#include "platform/log.h"
#include "runtime/device_events.h"

namespace engine {
namespace {
struct AppState {
    DeviceInfo device;
    std::string dataPath = ".";
    std::vector<std::string> opened;
    bool quit = false;
    std::function<void(const std::string&)> urlListener;
};
// Built on first use, so it is ready even for a call made during static initialisation of another
// source file.
AppState& state() {
    static AppState s;
    return s;
}
}  // namespace

const std::string& Application::identifier() { return state().device.identifier; }
const std::string& Application::version() { return state().device.version; }
const std::string& Application::productName() { return state().device.productName; }
const std::string& Application::systemLanguage() { return state().device.systemLanguage; }
const std::string& Application::deviceModel() { return state().device.deviceModel; }
NetworkReachability Application::internetReachability() { return state().device.reachability; }
const std::string& Application::persistentDataPath() { return state().dataPath; }

void Application::OpenURL(const std::string& url) {
    // Recorded before the listener runs, so a listener that reads OpenedURLs already finds this
    // address there.
    state().opened.push_back(url);
    Debug::Log("[device] open address " + url);
    // A copy: the listener may replace itself.
    if (auto listener = state().urlListener) listener(url);
}

void SetOpenURLListener(std::function<void(const std::string&)> listener) { state().urlListener = std::move(listener); }
const std::vector<std::string>& Application::OpenedURLs() { return state().opened; }
void Application::Quit() { state().quit = true; }
bool Application::QuitRequested() { return state().quit; }
DeviceInfo& Application::Device() { return state().device; }
// Trailing slashes go, so that callers can append "/" and a name: "/data//" becomes "/data". The
// size check keeps a lone "/" intact.
void Application::SetPersistentDataPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    state().dataPath = std::move(path);
}
// The device, data path and address listener survive this call.
void Application::ResetRecords() {
    state().opened.clear();
    state().quit = false;
}

}  // namespace engine
