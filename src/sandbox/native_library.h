#pragma once
// Stand-in for the maker's native support library (the Android activity class beside the
// game). It runs its own "UI thread", as the real one does: every call is handed to that
// thread, which shows what the player would see (recorded here and logged with a "[device]"
// prefix) and works out the player's answer from the answer policy. Answers reach the game
// asynchronously: on the main loop, no earlier than the frame after the call and after the
// player's think time, as a message with one text argument to the object the library was
// told about ("PluginManager").
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/native_library.h"

namespace sandbox {

enum class DeviceEventKind {
    Toast,
    LoadingShown,
    LoadingDismissed,
    Dialog,         // an alert dialog opened: "title | message | [yes] [no]" (+ " | text field")
    DialogAnswer,   // what the player did with it: "yes", "no", "promo:<typed>", "close"
    ShareSheet,     // "<package>: <text>", or "system: <text>" for the system share sheet
    WebPageLoaded,  // the exit page's address, loaded but not on screen
    WebPageShown,
    WebPageHidden,
    WebPageAction,  // "close", "no" or "rateit"
    NotificationChannel,
    NotificationScheduled,  // "<id> in <ms> ms: <title>: <message>"
    NotificationCancelled,  // "<id>"
    IconHidden,             // "<hide delay> <unhide delay>"
    IconShown,
};
const char* ToString(DeviceEventKind kind);

struct DeviceEvent {
    DeviceEventKind kind;
    std::string text;
    bool operator==(const DeviceEvent&) const = default;
};

struct NativeDialog {
    int id = 0;
    std::string title, message, yesLabel, noLabel;
    bool hasTextField = false;
};

struct ScheduledNotification {
    std::int32_t id = 0;
    std::int64_t delayMilliseconds = 0;
    std::string title, message, largeIcon, smallIcon, appIdentifier, channel;
};

// What the player does when the native side asks something.
struct NativeAnswerPolicy {
    // A yes/no dialog: "yes", "no", "close" (dismissed: no answer) or "wait" (stays open until
    // AnswerDialog).
    std::string dialog = "no";
    // A dialog with a text field: "promo:<text>" (types the text and presses yes), "yes"
    // (presses yes with nothing typed), "no", "close" or "wait".
    std::string promoDialog = "no";
    // The exit web page once shown: "close", "no", "rateit" or "wait".
    std::string webPage = "wait";
    // Answers for the next dialogs of either kind, in order, before the two rules above.
    std::deque<std::string> script;
    // The player's think time, in seconds of unscaled time.
    double answerDelay = 0.2;

    // From a profile object {"dialog", "promoDialog", "webPage", "script", "answerDelay"};
    // missing members keep their defaults; nothing (with the reason) for a bad value.
    static std::optional<NativeAnswerPolicy> FromJson(const engine::JsonValue& object, std::string* error = nullptr);
};

class NativeSupportLibrary final : public engine::NativeLibrary {
public:
    static constexpr const char* kClassName = "com.quorin.nativefunctionalities.MainActivity";

    NativeSupportLibrary();
    explicit NativeSupportLibrary(NativeAnswerPolicy policy);
    ~NativeSupportLibrary() override;
    NativeSupportLibrary(const NativeSupportLibrary&) = delete;
    NativeSupportLibrary& operator=(const NativeSupportLibrary&) = delete;

    std::shared_ptr<engine::NativeObject> NewObject(const std::string& className) override;

    void SetPolicy(NativeAnswerPolicy policy);
    [[nodiscard]] NativeAnswerPolicy Policy();
    // Appends one answer to the policy's script.
    void ScriptAnswer(std::string answer);

    // What the player has seen, once the native thread has caught up.
    [[nodiscard]] std::vector<DeviceEvent> Events();
    // The events from index `first` on (none when there are no more): what a watcher has not seen.
    [[nodiscard]] std::vector<DeviceEvent> EventsFrom(std::size_t first);
    [[nodiscard]] std::vector<std::string> Texts(DeviceEventKind kind);
    void ClearEvents();
    [[nodiscard]] std::vector<NativeDialog> OpenDialogs();
    [[nodiscard]] std::map<std::int32_t, ScheduledNotification> ScheduledNotifications();
    [[nodiscard]] bool WebPageShown();
    [[nodiscard]] bool LoadingShown();
    [[nodiscard]] bool IconHidden();
    // The object answers are sent to, as named by "Initilize".
    [[nodiscard]] std::string Receiver();

    // The player acts now: on the most recent open dialog ("yes", "no", "close",
    // "promo:<text>") or on the shown exit page ("close", "no", "rateit"). False when there is
    // nothing to act on or the answer is not one of these.
    bool AnswerDialog(const std::string& answer);
    bool ActOnWebPage(const std::string& action);

    // Waits until the native thread has done everything asked of it so far.
    void Flush();
    // Main loop (the frame system calls it every frame): sends the answers that are due.
    void DeliverDue();
    // Answers computed but not delivered yet.
    [[nodiscard]] std::size_t PendingAnswers();

private:
    struct Impl;
    class Activity;
    std::shared_ptr<Impl> impl_;  // shared with the objects it made, which may outlive it
};

// Makes `library` the device's native library (null uninstalls) and has every application
// run deliver its answers on the main loop.
void InstallNativeLibrary(std::shared_ptr<NativeSupportLibrary> library);
[[nodiscard]] std::shared_ptr<NativeSupportLibrary> InstalledNativeLibrary();

}  // namespace sandbox
