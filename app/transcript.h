#pragma once
// The session's transcript: every line the program prints while it plays goes through here, one
// labelled line per event, as text for a person or as JSON lines for tools (`--json`).
//
// Order: lines are written (and flushed, so a reader at the other end of a pipe misses nothing)
// as they are added, on the main thread, so two runs with the same seed and clock print the same
// lines in the same order. Log lines written on other threads (service
// workers, the device's UI thread, transfer threads) would land in a frame that depends on the
// machine's speed; they are held and written by Close(), grouped by their source in a fixed
// order, just before the session's summary, which is always the last line. So a service or
// stand-in that wants its line in place logs it on the main thread, where the game sees the
// result (when the callback is delivered), not on its worker.
//
// Text form (stamped lines carry the scene and the seconds since it loaded):
//   [data] /home/me/.local/share/stuntline       where the state is kept (first line)
//   [server] ...                                  the start-up server, reachable or not
//   [scene] Menu                                  a scene loaded
//   [Menu   0.62s] page DailyBonusPopup shown
//   [Menu   0.63s] toast "100 Cash Added Successfully"
//   [Menu   0.63s] dialog "Title | Message | [Yes] [No]"
//   [Menu   0.63s] device share sheet: com.whatsapp: ...
//   [Menu   0.63s] service push: registration registered
//   [Menu   0.62s] tap ClaimDay1                   what the player (autopilot) does, unlabelled
//   [Menu   0.62s] input line 3: press PlayButton  an input script's line as it is played
//   [Menu   0.62s] status ...                      the script's "status" answer
//   [Menu   0.62s] log error: ...                  the game's own log (only with --verbose)
//   stuntline: error: ...                          the program's own warnings and errors go to the
//                                                  error stream (in --json also as lines)
//   [Menu  23.50s] session over: ...              the summary, last
//
// JSON form: one object per line, {"time", "scene", "kind", "text", "fields"}; "time" is the
// seconds since the scene loaded (0 before the first scene), "kind" one of the names of LineKind
// below in lower case, "fields" an object of the line's details (may be empty).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace app {

enum class LineKind {
    Data,     // the data folder
    Server,   // the start-up server
    Scene,    // a scene loaded
    Page,     // a page of the interface shown or hidden
    Toast,    // a toast message on the device
    Dialog,   // a native dialog opened
    Device,   // anything else the device shows or does (share sheets, web pages, reminders, ...)
    Service,  // an outside service's stand-in (analytics, push, ad networks, store, ...)
    Pilot,    // what the player does and sees (the autopilot's narrative)
    Input,    // an input script's line, as it is played
    Status,   // the player's situation, asked for by a script
    Log,      // the game's own log; hidden unless verbose
    Warning,  // the program's own warning
    Error,    // the program's own error
    Summary,  // the session's outcome; always the last line
};
const char* ToString(LineKind kind);

using FieldValue = std::variant<std::string, double, std::int64_t, bool>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

struct TranscriptLine {
    double time = 0;    // seconds since the scene loaded
    std::string scene;  // empty before the first scene
    LineKind kind = LineKind::Pilot;
    std::string text;
    Fields fields;
};

class Transcript {
public:
    struct Options {
        bool json = false;     // JSON lines instead of text
        bool verbose = false;  // the game's own log too
        bool quiet = false;    // only what the player sees: no device, service or log lines
    };
    // `out` takes the transcript; `err` the program's own warnings and errors.
    Transcript(std::ostream& out, std::ostream& err, Options options);
    Transcript(std::ostream& out, Options options);
    explicit Transcript(std::ostream& out);
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Routes the log book's lines here while this transcript lives (or until Close): the game's
    // log as Log lines, "[device] ..." and "[service] ..." lines as Device and Service lines.
    void CaptureLog();
    // A log line (exactly this text, as logged) that another source already reported: the
    // device's events are printed from its event list, once, not also from its thread's log.
    // One held line with this text is left out for each call.
    void AlreadyReported(std::string loggedText);

    // Log lines starting with `prefix` are shown as warnings whatever the verbosity (stored data
    // at risk, which a person must see).
    void Promote(std::string prefix);

    // Device and service lines starting with `prefix` are shown only when verbose: start-up's
    // set-up lines (the services starting with their placeholder identifiers, the push
    // registration's progress), which tell a player nothing. With `scene`, only the lines stamped
    // with that scene (the game's silent sign-in at start-up, not one the player asks for later).
    void Chatter(std::string prefix, std::string scene = {});

    // Adds one line now (main thread). The stamp is the current scene and its time.
    void Add(LineKind kind, std::string text, Fields fields = {});
    void Scene(const std::string& name);
    void Page(const std::string& name, bool shown) {
        Add(LineKind::Page, name + (shown ? " shown" : " hidden"), {{"page", name}, {"shown", shown}});
    }
    void Toast(const std::string& text, Fields fields = {}) { Add(LineKind::Toast, text, std::move(fields)); }
    void Dialog(const std::string& text, Fields fields = {}) { Add(LineKind::Dialog, text, std::move(fields)); }
    // `event` names what happened ("share sheet", "ad shown"); the text is "event: text".
    void Device(const std::string& event, const std::string& text, Fields fields = {});
    void Service(const std::string& text, Fields fields = {}) { Add(LineKind::Service, text, std::move(fields)); }
    void Pilot(const std::string& text, Fields fields = {}) { Add(LineKind::Pilot, text, std::move(fields)); }
    void Input(const std::string& text, Fields fields = {}) { Add(LineKind::Input, text, std::move(fields)); }
    void Status(const std::string& text, Fields fields = {}) { Add(LineKind::Status, text, std::move(fields)); }
    void Warning(const std::string& text, Fields fields = {}) { Add(LineKind::Warning, text, std::move(fields)); }
    void Error(const std::string& text, Fields fields = {}) { Add(LineKind::Error, text, std::move(fields)); }
    // The session's outcome: held and written by Close() as the last line (a later summary
    // replaces an earlier one).
    void Summary(const std::string& text, Fields fields = {});

    // Ends the transcript: stops capturing the log, writes the lines held from other threads,
    // then the summary. Later lines are still written (the program's own errors at exit).
    void Close();

    // Calls `observer` with each line as it is written (main thread), after it is printed.
    void OnLine(std::function<void(const TranscriptLine&)> observer) { observer_ = std::move(observer); }

    // Every line written so far, in order (hidden kinds not included): for tests and tools.
    [[nodiscard]] const std::vector<TranscriptLine>& lines() const { return lines_; }
    [[nodiscard]] bool verbose() const { return options_.verbose; }
    [[nodiscard]] bool json() const { return options_.json; }
    [[nodiscard]] bool Shows(LineKind kind) const;

    // One line in the text form (without the newline).
    [[nodiscard]] static std::string TextOf(const TranscriptLine& line);
    // One line as a JSON object (without the newline).
    [[nodiscard]] static std::string JsonOf(const TranscriptLine& line);

private:
    void FromLog(int level, const std::string& text);
    void Write(TranscriptLine line);
    [[nodiscard]] bool IsChatter(const TranscriptLine& line) const;
    [[nodiscard]] TranscriptLine Stamped(LineKind kind, std::string text, Fields fields) const;

    std::ostream& out_;
    std::ostream& err_;
    Options options_;
    std::thread::id mainThread_;
    std::string scene_;
    bool capturing_ = false;
    bool closed_ = false;
    std::vector<TranscriptLine> lines_;
    std::function<void(const TranscriptLine&)> observer_;
    bool haveSummary_ = false;
    TranscriptLine summary_;

    struct Held {
        std::string logged;  // the text as logged
        TranscriptLine line;
    };
    std::mutex heldMutex_;    // guards held_ (other threads log)
    std::vector<Held> held_;  // from other threads, in arrival order
    std::vector<std::string> reported_;
    std::vector<std::string> promoted_;  // set before capturing starts
    struct ChatterLine {
        std::string prefix;
        std::string scene;  // any scene when empty
    };
    std::vector<ChatterLine> chatter_;
};

}  // namespace app
