#include "sandbox/native_library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/time.h"
#include "runtime/app_run.h"
#include "runtime/world.h"

namespace sandbox {
namespace {

// The kinds of argument a signature can ask for. TypeOf maps a call's arguments onto them by
// variant index.
enum class ArgType { String, Int, Long, Bool };
using S = std::vector<ArgType>;
constexpr ArgType kS = ArgType::String, kI = ArgType::Int, kL = ArgType::Long, kB = ArgType::Bool;

struct Signature {
    std::vector<ArgType> args;
    // Separates calls that return at once with a value from those handed to the worker; HasMethod
    // matches on it too.
    bool returnsBool = false;
};

// The methods of the activity class, with every argument list each accepts.
const std::multimap<std::string, Signature>& Methods() {
    // A multimap, because one name can have several argument lists: showWebView takes two strings
    // to load a page and nothing to show it. Invoke tells such overloads apart by argument count.
    static const std::multimap<std::string, Signature> m = {
        {"Initilize", {S{kS}}},
        {"createNotificationChannel", {S{kS, kS, kS}}},
        {"isAppInstalled", {S{kS}, true}},
        {"showMessage", {S{kS}}},
        {"showLoading", {S{kS, kS}}},
        {"dismissLoading", {S{}}},
        {"nativeShare", {S{kS, kS}}},
        {"nativeIntentShare", {S{kS}}},
        {"showWebView", {S{kS, kS}}},
        {"showWebView", {S{}}},
        {"hideWebView", {S{}}},
        {"showAlertDialog", {S{kS, kS, kS, kS, kB}}},
        {"hideIcon", {S{kI, kI}}},
        {"unHideIcon", {S{}}},
        {"SetNotification", {S{kI, kL, kS, kS, kS, kS, kS, kS}}},
        {"CancelNotification", {S{kI}}},
    };
    return m;
}

ArgType TypeOf(const engine::NativeArg& a) {
    // The case numbers follow the order of the alternatives in engine::NativeArg, so a change to
    // that order has to be repeated here.
    switch (a.index()) {
        case 0: return kS;
        case 1: return kI;
        case 2: return kL;
        default: return kB;
    }
}

std::string Describe(const engine::NativeArgs& args) {
    std::string out;
    for (const auto& a : args) {
        // An empty `out` marks the first argument. Even an empty string argument adds its two
        // quotes, so the separator is never skipped by mistake. The values "a", 5, a 64-bit 7 and
        // true come out as "a", 5, 7L, true.
        if (!out.empty()) out += ", ";
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Strings and bools are picked out before the numeric branch, since std::to_string
                // would not take a string and would print a bool as 1 or 0.
                if constexpr (std::is_same_v<T, std::string>) out += "\"" + v + "\"";
                else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
                else out += std::to_string(v) + (std::is_same_v<T, std::int64_t> ? "L" : "");
            },
            a);
    }
    return out;
}

// A method of the class taking exactly these argument types, with the wanted result.
bool HasMethod(const std::string& method, const engine::NativeArgs& args, bool wantsBool) {
    // An unknown name gives an empty range, so the loop is skipped and the result is false.
    auto [from, to] = Methods().equal_range(method);
    for (auto it = from; it != to; ++it) {
        const Signature& sig = it->second;
        // Comparing the sizes first keeps sig.args[i] in range below. Types must match exactly: an
        // Int is not accepted where a Long is listed.
        if (sig.returnsBool != wantsBool || sig.args.size() != args.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < args.size(); ++i) same = same && TypeOf(args[i]) == sig.args[i];
        if (same) return true;
    }
    return false;
}

// Throws std::bad_variant_access if the argument is not a string, so it is for arguments that
// HasMethod has already matched.
const std::string& Str(const engine::NativeArgs& a, std::size_t i) { return std::get<std::string>(a[i]); }

bool IsInstalled(const std::string& package) {
    const auto& installed = engine::Application::Device().installedPackages;
    return std::find(installed.begin(), installed.end(), package) != installed.end();
}

bool ValidDialogAnswer(const std::string& a) {
    // rfind with position 0 can match at the start only, which makes it a prefix test. "promo:"
    // with nothing after it passes and stands for empty text.
    return a == "yes" || a == "no" || a == "close" || a == "wait" || a.rfind("promo:", 0) == 0;
}
bool ValidWebAction(const std::string& a) { return a == "close" || a == "no" || a == "rateit" || a == "wait"; }

// Delivers the installed library's answers in every run's frame loop.
class NativeAnswerSystem final : public engine::FrameSystem {
public:
    void AfterUpdate(float) override {
        // The local shared_ptr keeps the library alive through the delivery, even if a message
        // handler installs another one meanwhile.
        if (auto library = InstalledNativeLibrary()) library->DeliverDue();
    }
};

std::shared_ptr<NativeSupportLibrary>& InstalledSlot() {
    static std::shared_ptr<NativeSupportLibrary> slot;
    return slot;
}

}  // namespace

const char* ToString(DeviceEventKind kind) {
    switch (kind) {
        case DeviceEventKind::Toast: return "toast";
        case DeviceEventKind::LoadingShown: return "loading shown";
        case DeviceEventKind::LoadingDismissed: return "loading dismissed";
        case DeviceEventKind::Dialog: return "dialog";
        case DeviceEventKind::DialogAnswer: return "dialog answer";
        case DeviceEventKind::ShareSheet: return "share sheet";
        case DeviceEventKind::WebPageLoaded: return "exit page loaded";
        case DeviceEventKind::WebPageShown: return "exit page shown";
        case DeviceEventKind::WebPageHidden: return "exit page hidden";
        case DeviceEventKind::WebPageAction: return "exit page action";
        case DeviceEventKind::NotificationChannel: return "notification channel";
        case DeviceEventKind::NotificationScheduled: return "reminder scheduled";
        case DeviceEventKind::NotificationCancelled: return "reminder withdrawn";
        case DeviceEventKind::IconHidden: return "launcher icon hidden";
        case DeviceEventKind::IconShown: return "launcher icon shown";
    }
    return "?";
}

// Fills a local policy and returns it once all members have passed, so a bad value never yields a
// half-read policy. The first problem found ends the reading and is the one reported.
std::optional<NativeAnswerPolicy> NativeAnswerPolicy::FromJson(const engine::JsonValue& object, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<NativeAnswerPolicy> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!object.isObject()) return fail("the native answer policy is not an object");
    NativeAnswerPolicy p;
    auto text = [&](const char* key, std::string& field, bool (*valid)(const std::string&)) {
        const engine::JsonValue* v = object.find(key);
        // An absent key counts as success and leaves the default; false means a wrong type or a
        // value the validator refuses.
        if (!v) return true;
        if (!v->isString() || !valid(v->asString())) return false;
        field = v->asString();
        return true;
    };
    if (!text("dialog", p.dialog, ValidDialogAnswer)) return fail("\"dialog\" must be yes, no, close or wait");
    if (!text("promoDialog", p.promoDialog, ValidDialogAnswer))
        return fail("\"promoDialog\" must be promo:<text>, yes, no, close or wait");
    if (!text("webPage", p.webPage, ValidWebAction)) return fail("\"webPage\" must be close, no, rateit or wait");
    if (const engine::JsonValue* v = object.find("script")) {
        if (!v->isArray()) return fail("\"script\" must be a list of answers");
        for (const auto& e : v->asArray()) {
            // "wait" is a valid dialog answer elsewhere but is refused in a script read from a
            // profile.
            if (!e.isString() || !ValidDialogAnswer(e.asString()) || e.asString() == "wait")
                return fail("\"script\" entries must be promo:<text>, yes, no or close");
            p.script.push_back(e.asString());
        }
    }
    if (const engine::JsonValue* v = object.find("answerDelay")) {
        if (!v->isNumber() || v->asDouble() < 0) return fail("\"answerDelay\" must be a number of seconds >= 0");
        p.answerDelay = v->asDouble();
    }
    return p;
}

// ---------------------------------------------------------------- the native side

struct NativeSupportLibrary::Impl {
    // The time and frame of a call, taken on the calling side and carried along with the task.
    struct Moment {
        double now = 0;
        std::int64_t frame = 0;
    };
    // A message on its way to the game. The receiver's name is copied in when the answer is
    // queued, so a later "Initilize" does not redirect it.
    struct Answer {
        std::string receiver, message, argument;
        double due = 0;
        std::int64_t frame = 0;  // the frame of the call; delivery comes in a later one
        // Order of queuing, used to break ties between answers due at the same time.
        std::uint64_t seq = 0;
    };

    // The native UI thread.
    std::mutex taskMutex;
    // taskReady wakes the worker for a task or for stopping; idle wakes Flush after a task has
    // finished.
    std::condition_variable taskReady, idle;
    std::deque<std::function<void()>> tasks;
    // True while a task already taken off the queue is running; without it an empty queue would
    // look like finished work.
    bool busy = false;
    bool stop = false;
    std::thread worker;

    // What the native side shows and knows; guarded by stateMutex.
    std::mutex stateMutex;
    NativeAnswerPolicy policy;
    std::vector<DeviceEvent> events;
    std::vector<NativeDialog> dialogs;
    int nextDialogId = 1;
    std::map<std::int32_t, ScheduledNotification> notifications;
    std::string receiver = "PluginManager";
    std::string webReceiver;
    std::string webURL;
    bool webShown = false;
    bool loading = false;
    bool iconHidden = false;
    std::vector<Answer> answers;
    std::uint64_t nextSeq = 1;
    // The player is acting from the main loop (AnswerDialog, ActOnWebPage): what that records is
    // logged as a plain line. The program prints what the player sees from the events, once; a
    // "[device]" line logged on the main loop would be printed a second time.
    bool playerActing = false;

    explicit Impl(NativeAnswerPolicy p) : policy(std::move(p)) {
        // Started in the constructor body, when the members that Loop uses have all been
        // initialised.
        worker = std::thread([this] { Loop(); });
    }
    // Setting `stop` under the lock means the worker cannot miss it between testing its condition
    // and going to sleep. The join lets tasks still queued run to the end while the members they
    // use exist.
    ~Impl() {
        {
            std::lock_guard lock(taskMutex);
            stop = true;
        }
        taskReady.notify_all();
        worker.join();
    }

    // Main thread: the moment a call is made, against the frame loop's unscaled clock.
    static Moment Now() {
        // With no world there is no frame clock, so the moment is time 0, frame 0. DeliverDue then
        // finds nothing ready, because an answer's frame has to be below the current one.
        if (!engine::World::Current()) return {};
        return {engine::Time::unscaledTime(), engine::Time::frameCount()};
    }

    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(taskMutex);
            tasks.push_back(std::move(task));
        }
        taskReady.notify_one();
    }

    // Runs tasks one at a time in the order posted. The wait ends with an empty queue only when
    // `stop` is set, so stopping drains the queue before the thread returns.
    void Loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(taskMutex);
                taskReady.wait(lock, [&] { return stop || !tasks.empty(); });
                if (tasks.empty()) return;  // stopping, and nothing left to do
                task = std::move(tasks.front());
                tasks.pop_front();
                // Set under the same lock as the pop, so Flush cannot see an empty queue and an
                // idle worker while this task is still to run.
                busy = true;
            }
            // Runs with taskMutex released, so the main thread can go on posting in the meantime.
            task();
            {
                std::lock_guard lock(taskMutex);
                busy = false;
            }
            idle.notify_all();
        }
    }

    // Blocks until the queue is empty and no task is running, or gives up with an error after five
    // seconds; callers carry on either way. It must not be called with stateMutex held: Invoke
    // needs that lock, so the worker could not finish.
    void Flush() {
        std::unique_lock lock(taskMutex);
        // Nearly always caught up already: asked first, since a timed wait reads the clock even then.
        const auto caughtUp = [&] { return tasks.empty() && !busy; };
        if (!caughtUp() && !idle.wait_for(lock, std::chrono::seconds(5), caughtUp))
            engine::Debug::LogError("[device] the native thread did not catch up within 5 s");
    }

    // ---- native thread, state lock held

    void Record(DeviceEventKind kind, std::string text) {
        engine::Debug::Log(std::string(playerActing ? "device screen: " : "[device] ") + ToString(kind) + ": " + text);
        events.push_back({kind, std::move(text)});
    }

    void Queue(const std::string& to, const std::string& message, std::string argument, const Moment& at, double delay) {
        // Due time counts from the moment of the call, not from when the worker got to it. A call
        // at 10.0 s with a delay of 0.2 is due at 10.2 s, however late the worker ran.
        answers.push_back({to, message, std::move(argument), at.now + delay, at.frame, nextSeq++});
    }

    // The policy's answer for a newly opened dialog.
    std::string Decide(const NativeDialog& dialog) {
        // A scripted answer is used up by the dialog that takes it, whichever kind that is. With
        // script {"yes"} and the default rules, the first dialog gets "yes" and the next one "no".
        if (!policy.script.empty()) {
            std::string a = std::move(policy.script.front());
            policy.script.pop_front();
            return a;
        }
        return dialog.hasTextField ? policy.promoDialog : policy.dialog;
    }

    // Closes `dialog` with the player's answer; false for an answer that is not a button.
    bool Apply(const NativeDialog& dialog, const std::string& answer, const Moment& at, double delay) {
        // Also reached from AnswerDialog on the caller's thread, under the same state lock. An
        // empty message at the end means the dialog closes without telling the game.
        std::string message, argument;
        if (answer == "yes") {
            // Pressing yes on a text-field dialog reports the text typed, here none, through
            // PromoCallback; a plain dialog reports "yes" through AlertCallback.
            message = dialog.hasTextField ? "PromoCallback" : "AlertCallback";
            argument = dialog.hasTextField ? "" : "yes";
        } else if (answer == "no") {
            message = "AlertCallback";
            argument = "no";
        } else if (answer.rfind("promo:", 0) == 0 && dialog.hasTextField) {
            message = "PromoCallback";
            // Drops the six characters of "promo:", so "promo:GIFT" sends "GIFT".
            argument = answer.substr(6);
        } else if (answer != "close") {
            // Reached by unknown answers and by "promo:" on a dialog without a text field.
            // Returning before the erase leaves the dialog open and nothing recorded.
            return false;
        }
        // `dialog` must not refer to an element of `dialogs`, because remove_if moves elements
        // while the lambda still reads dialog.id. Both callers pass a copy.
        dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(), [&](const NativeDialog& d) { return d.id == dialog.id; }),
                      dialogs.end());
        Record(DeviceEventKind::DialogAnswer, answer);
        if (!message.empty()) Queue(receiver, message, std::move(argument), at, delay);
        return true;
    }

    void ApplyWeb(const std::string& action, const Moment& at, double delay) {
        // Does not hide the page: webShown stays true until the game calls hideWebView, so several
        // actions can follow one showing.
        Record(DeviceEventKind::WebPageAction, action);
        Queue(webReceiver.empty() ? receiver : webReceiver, "WebViewCallback", action, at, delay);
    }

    // Carries out one checked call on the worker. The argument reads rely on HasMethod having
    // matched count and types beforehand. The state lock is held throughout, so readers see a
    // call's effects whole or not at all.
    void Invoke(const std::string& method, const engine::NativeArgs& a, const Moment& at, bool targetInstalled) {
        std::lock_guard lock(stateMutex);
        const double delay = policy.answerDelay;
        if (method == "Initilize") {
            receiver = Str(a, 0);
        } else if (method == "createNotificationChannel") {
            Record(DeviceEventKind::NotificationChannel, Str(a, 0) + " | " + Str(a, 1) + " | " + Str(a, 2));
        } else if (method == "showMessage") {
            Record(DeviceEventKind::Toast, Str(a, 0));
        } else if (method == "showLoading") {
            loading = true;
            Record(DeviceEventKind::LoadingShown, Str(a, 0) + " | " + Str(a, 1));
        } else if (method == "dismissLoading") {
            // Dismissing when nothing is shown leaves no event.
            if (loading) Record(DeviceEventKind::LoadingDismissed, "");
            loading = false;
        } else if (method == "nativeShare") {
            if (targetInstalled) {
                Record(DeviceEventKind::ShareSheet, Str(a, 0) + ": " + Str(a, 1));
            } else {
                engine::Debug::Log("[device] share to " + Str(a, 0) + ": app not installed");
                // No think time, since no player is involved; the message still waits for a later
                // frame.
                Queue(receiver, "OnShareAppNotFound", Str(a, 0), at, 0);
            }
        } else if (method == "nativeIntentShare") {
            Record(DeviceEventKind::ShareSheet, "system: " + Str(a, 0));
        } else if (method == "showWebView" && a.size() == 2) {
            // Loads without showing: webShown is untouched, and the address and receiver are kept
            // for a later call without arguments.
            webURL = Str(a, 0);
            webReceiver = Str(a, 1);
            Record(DeviceEventKind::WebPageLoaded, webURL);
        } else if (method == "showWebView") {
            // A second show while the page is up adds neither an event nor another answer.
            if (webShown) return;
            webShown = true;
            Record(DeviceEventKind::WebPageShown, webURL.empty() ? "(no page loaded)" : webURL);
            if (policy.webPage != "wait") ApplyWeb(policy.webPage, at, delay);
        } else if (method == "hideWebView") {
            if (!webShown) return;
            webShown = false;
            Record(DeviceEventKind::WebPageHidden, webURL);
        } else if (method == "showAlertDialog") {
            NativeDialog d{nextDialogId++, Str(a, 0), Str(a, 1), Str(a, 2), Str(a, 3), std::get<bool>(a[4])};
            // Added before the answer is decided, because Apply closes a dialog by removing it
            // from this list. The event order is likewise opened, then answered.
            dialogs.push_back(d);
            Record(DeviceEventKind::Dialog, d.title + " | " + d.message + " | [" + d.yesLabel + "] [" + d.noLabel + "]" +
                                                (d.hasTextField ? " | text field" : ""));
            const std::string answer = Decide(d);
            // "wait" skips Apply and leaves the dialog for AnswerDialog. The warning comes up, for
            // example, when a scripted "promo:X" meets a dialog without a text field; that script
            // entry is used up all the same.
            if (answer != "wait" && !Apply(d, answer, at, delay)) {
                engine::Debug::LogWarning("[device] the answer \"" + answer + "\" does not fit this dialog; it stays open");
            }
        } else if (method == "hideIcon") {
            iconHidden = true;
            Record(DeviceEventKind::IconHidden,
                   std::to_string(std::get<std::int32_t>(a[0])) + " " + std::to_string(std::get<std::int32_t>(a[1])));
        } else if (method == "unHideIcon") {
            iconHidden = false;
            Record(DeviceEventKind::IconShown, "");
        } else if (method == "SetNotification") {
            ScheduledNotification n{std::get<std::int32_t>(a[0]),
                                    std::get<std::int64_t>(a[1]),
                                    Str(a, 2),
                                    Str(a, 3),
                                    Str(a, 4),
                                    Str(a, 5),
                                    Str(a, 6),
                                    Str(a, 7)};
            // Recorded first, because the next statement moves the strings out of `n`.
            Record(DeviceEventKind::NotificationScheduled,
                   std::to_string(n.id) + " in " + std::to_string(n.delayMilliseconds) + " ms: " + n.title + ": " + n.message);
            notifications[n.id] = std::move(n);  // the same id replaces a pending reminder
        } else if (method == "CancelNotification") {
            const std::int32_t id = std::get<std::int32_t>(a[0]);
            // An unknown id erases nothing, yet the cancellation is still recorded.
            notifications.erase(id);
            Record(DeviceEventKind::NotificationCancelled, std::to_string(id));
        }
    }
};

// The object the game calls. It checks each call on the caller's thread and shares ownership of
// the state, so the worker keeps running while such an object exists, even after the library
// itself is gone.
class NativeSupportLibrary::Activity final : public engine::NativeObject {
public:
    explicit Activity(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    void Call(const std::string& method, const engine::NativeArgs& args) override {
        // A mismatch is logged and dropped before anything is queued. isAppInstalled is refused
        // here too, as it returns a value and belongs to CallBool.
        if (!HasMethod(method, args, false)) {
            engine::Debug::LogError("[device] " + std::string(kClassName) + " has no method " + method + "(" + Describe(args) +
                                    ")");
            return;
        }
        // Taken before posting, so due times follow the game's frames and not the worker's speed.
        const Impl::Moment at = Impl::Now();
        // Read here, on the main thread, where the device facts are kept.
        const bool targetInstalled = method == "nativeShare" && IsInstalled(std::get<std::string>(args[0]));
        // The task holds a raw pointer on purpose: if it held the last shared_ptr, ~Impl would run
        // on the worker and try to join itself. The pointer stays valid because ~Impl finishes the
        // queue before the state goes. The arguments are copied, as the caller's may be gone by
        // then.
        impl_->Post([impl = impl_.get(), method, args, at, targetInstalled] { impl->Invoke(method, args, at, targetInstalled); });
    }

    bool CallBool(const std::string& method, const engine::NativeArgs& args) override {
        if (!HasMethod(method, args, true)) {
            engine::Debug::LogError("[device] " + std::string(kClassName) + " has no boolean method " + method + "(" +
                                    Describe(args) + ")");
            return false;
        }
        // Answers at once, without the worker. There is no test of the name because the table
        // marks a single method as returning bool; adding another needs a branch here.
        return IsInstalled(std::get<std::string>(args[0]));  // isAppInstalled
    }

private:
    std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- the library's face

NativeSupportLibrary::NativeSupportLibrary() : NativeSupportLibrary(NativeAnswerPolicy{}) {}
NativeSupportLibrary::NativeSupportLibrary(NativeAnswerPolicy policy) : impl_(std::make_shared<Impl>(std::move(policy))) {}
// Releases this object's share of the state; the worker is joined when the last Activity has gone
// as well.
NativeSupportLibrary::~NativeSupportLibrary() = default;

std::shared_ptr<engine::NativeObject> NativeSupportLibrary::NewObject(const std::string& className) {
    if (className != kClassName) {
        engine::Debug::LogError("[device] no native class " + className);
        return nullptr;
    }
    return std::make_shared<Activity>(impl_);
}

void NativeSupportLibrary::SetPolicy(NativeAnswerPolicy policy) {
    // Calls made so far are still answered under the old policy. This and the methods below flush
    // before locking, since the worker needs stateMutex to catch up.
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    impl_->policy = std::move(policy);
}

NativeAnswerPolicy NativeSupportLibrary::Policy() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    // A copy in which `script` holds just the answers not yet used.
    return impl_->policy;
}

void NativeSupportLibrary::ScriptAnswer(std::string answer) {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    // The text is not checked here. It is tested when a dialog takes it, and one that does not fit
    // leaves that dialog open.
    impl_->policy.script.push_back(std::move(answer));
}

std::vector<DeviceEvent> NativeSupportLibrary::Events() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->events;
}

std::vector<DeviceEvent> NativeSupportLibrary::EventsFrom(std::size_t first) {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    const auto& events = impl_->events;
    // Keeps the start iterator within range. With five events, a `first` of 3 returns the last two
    // and a `first` of 5 returns none.
    if (first >= events.size()) return {};
    return {events.begin() + static_cast<std::ptrdiff_t>(first), events.end()};
}

std::vector<std::string> NativeSupportLibrary::Texts(DeviceEventKind kind) {
    std::vector<std::string> out;
    // Events() returns a copy, so moving the texts out leaves the recorded events intact.
    for (auto& e : Events())
        if (e.kind == kind) out.push_back(std::move(e.text));
    return out;
}

void NativeSupportLibrary::ClearEvents() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    // Indexes start again from 0, so a watcher using EventsFrom has to reset its position.
    impl_->events.clear();
}

std::vector<NativeDialog> NativeSupportLibrary::OpenDialogs() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->dialogs;
}

std::map<std::int32_t, ScheduledNotification> NativeSupportLibrary::ScheduledNotifications() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    // Reminders do not run down here: an entry stays until it is cancelled or replaced by one with
    // the same id.
    return impl_->notifications;
}

bool NativeSupportLibrary::WebPageShown() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->webShown;
}

bool NativeSupportLibrary::LoadingShown() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->loading;
}

bool NativeSupportLibrary::IconHidden() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->iconHidden;
}

std::string NativeSupportLibrary::Receiver() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->receiver;
}

bool NativeSupportLibrary::AnswerDialog(const std::string& answer) {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    if (impl_->dialogs.empty() || answer == "wait") return false;
    const NativeDialog top = impl_->dialogs.back();
    impl_->playerActing = true;
    const bool answered = impl_->Apply(top, answer, Impl::Now(), 0);
    impl_->playerActing = false;
    return answered;
}

bool NativeSupportLibrary::ActOnWebPage(const std::string& action) {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    if (!impl_->webShown || action == "wait" || !ValidWebAction(action)) return false;
    impl_->playerActing = true;
    impl_->ApplyWeb(action, Impl::Now(), 0);
    impl_->playerActing = false;
    return true;
}

void NativeSupportLibrary::Flush() { impl_->Flush(); }

std::size_t NativeSupportLibrary::PendingAnswers() {
    Flush();
    std::lock_guard lock(impl_->stateMutex);
    return impl_->answers.size();
}

void NativeSupportLibrary::DeliverDue() {
    // Lets calls from earlier frames become answers first, so the frame in which an answer arrives
    // does not depend on how fast the worker was.
    Flush();
    const Impl::Moment now = Impl::Now();
    std::vector<Impl::Answer> due;
    {
        // The lock covers only the picking out. Message handlers run after it is released, so they
        // can call back into the library, whose methods take this same non-recursive mutex.
        std::lock_guard lock(impl_->stateMutex);
        auto& all = impl_->answers;
        // Both conditions count. A zero-delay answer from frame 600 is refused in frame 600 and
        // goes out in 601; one called at 10.0 s with a delay of 0.2 waits for the first frame at
        // or past 10.2 s.
        auto ready = [&](const Impl::Answer& a) { return a.frame < now.frame && a.due <= now.now; };
        for (const auto& a : all)
            if (ready(a)) due.push_back(a);
        // Uses the same test and the same `now`, so exactly the answers copied above are removed.
        all.erase(std::remove_if(all.begin(), all.end(), ready), all.end());
    }
    // Sends by due time, then by order of queuing: an answer due at 10.0 goes before one due at
    // 10.2 even if it was queued later.
    std::stable_sort(due.begin(), due.end(), [](const Impl::Answer& x, const Impl::Answer& y) {
        return x.due < y.due || (x.due == y.due && x.seq < y.seq);
    });
    for (const auto& a : due) {
        // Looked up for each answer at delivery, since an earlier handler may have created or
        // destroyed the object. Without a target the answer is lost, as it has already left the
        // queue.
        engine::GameObject* target = engine::GameObject::Find(a.receiver);
        if (!target) {
            engine::Debug::LogWarning("[device] no object named " + a.receiver + " to receive " + a.message);
            continue;
        }
        if (!target->SendMessage(a.message, a.argument))
            engine::Debug::LogWarning("[device] " + a.receiver + " has no receiver for " + a.message);
    }
}

// ---------------------------------------------------------------- installing

void InstallNativeLibrary(std::shared_ptr<NativeSupportLibrary> library) {
    // The static initialiser runs once per process, so installing again does not register the
    // system a second time.
    static const bool registered = [] {
        engine::ApplicationRun::RegisterSystem([](engine::World& w) { w.AddSystem<NativeAnswerSystem>(); });
        return true;
    }();
    (void)registered;
    // Covers a run already under way; the GetSystem test keeps a world from getting two systems
    // that deliver.
    if (engine::World* w = engine::World::Current(); w && !w->GetSystem<NativeAnswerSystem>()) w->AddSystem<NativeAnswerSystem>();
    // Copied before the pointer is moved into Install on the next line; the other way round the
    // slot would end up null. A null library empties the slot, and the frame system then does
    // nothing.
    InstalledSlot() = library;
    engine::NativeLibrary::Install(std::move(library));
}

std::shared_ptr<NativeSupportLibrary> InstalledNativeLibrary() { return InstalledSlot(); }

}  // namespace sandbox
