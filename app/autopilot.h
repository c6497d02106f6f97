#pragma once
// The autopilot: a bot that plays a session of the game the way a player would, through injected
// input only (button taps, keys, the walking axes, and the driving controls a phone's touch pedals
// give the vehicle), deciding from what is on the screen: shown pages and buttons, texts,
// toasts and where things are.
//
// A session: boot, claim the daily bonus when offered, pick the stunt mode, walk to a vehicle it
// may drive, drive across the start line and over the jump, come to rest, continue on the result
// page; then go home, play a mission (start marker, briefing, chase, catch before the countdown
// ends) and stop.
//
// The screen watcher prints what the player sees (scene loads, pages, toasts, cash, the reward of
// each run, the mission's end); it also serves the input-script player.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/transcript.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"

namespace engine {
class ApplicationRun;
class VehicleController;
}  // namespace engine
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

// Something that plays the game frame by frame: the autopilot or an input script.
class Driver {
public:
    virtual ~Driver() = default;
    // Before each frame: decide and inject the input the coming frame sees.
    virtual void BeforeFrame() = 0;
    [[nodiscard]] virtual bool Done() const = 0;
    // A failed session ends the program with a non-zero code.
    [[nodiscard]] virtual bool Failed() const { return false; }
};

struct SessionSummary {
    bool completed = false;
    std::string stoppedIn;          // the step the autopilot gave up in and why, when it did
    std::vector<int> stuntRewards;  // the reward of each stunt run, as the result page showed it
    std::string vehicle;            // the vehicle of the last drive
    bool missionPlayed = false;
    bool missionWon = false;
    int missionReward = 0;
    std::string missionTimeLeft;  // the countdown when the mission ended
    int cash = -1;                // the last cash the player saw
    int bonusClaimed = 0;         // daily bonus paid, from its toast
};

class Autopilot final : public Driver {
public:
    // What to play: the whole session, or from the level already loaded one stunt run (up to its
    // result or fail page) or one mission (up to its end).
    enum class Plan { Session, StuntRun, Mission };
    struct Options {
        std::uint64_t seed = 1;
        double giveUpAfter = 900;  // seconds of game time for the whole session
        Plan plan = Plan::Session;
        std::string vehicle;   // walk to this parked vehicle first
        int takeoffKmh = 0;    // above 0: this speed instead of the course sign's
        float laneOffset = 0;  // drive this far to the right of the course's centre line
        bool chase = true;     // in a mission, go after the thief once briefed
    };
    Autopilot(ScreenWatcher& screen, Options options);
    ~Autopilot() override;

    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return step_ == Step::Done || step_ == Step::GaveUp; }
    [[nodiscard]] bool Failed() const override { return step_ == Step::GaveUp; }
    [[nodiscard]] const SessionSummary& summary() const { return summary_; }

private:
    enum class Step {
        Boot,
        Menu,
        ChooseMode,
        EnterLevel,
        Walk,
        Gate,
        Drive,
        StuntResult,
        AfterContinue,
        GoHome,
        DriveToMarker,
        Briefing,
        Chase,
        MissionResult,
        Done,
        GaveUp,
    };
    enum class Mode { Stunt, Mission };
    struct Bay {
        std::string id;
        engine::Vector3 position;
    };

    void Enter(Step step);
    void Finish(const std::string& line);
    void GiveUp(const std::string& why);
    [[nodiscard]] double InStep() const;
    [[nodiscard]] bool Waited(double seconds) const;
    bool Press(const std::string& button);
    // The same with a fixed moment's thought, for the detours (login, leaderboards) that must not
    // change the random choices the rest of the session makes.
    bool PressSteady(const std::string& button);
    // Popups that are in the way of the game: the house advert, the discount offer, share and
    // rate prompts.
    bool ClosePopups();
    // Taps a rewarded-video button once and follows the video until `paid` holds, the player is
    // told there is none, or it has taken too long.
    enum class Video { Watching, Paid, NotPaid };
    Video WatchVideo(const std::string& button, const std::function<bool()>& paid);
    // A native dialog on the screen (the update prompt, ...): read, then answered as a player
    // who wants to play would; true while one is up.
    bool AnswerDialogs();

    // The login scene: ticks both agreements and signs in with Facebook when the device has it,
    // else (or when that sign-in does not go through) plays as a guest.
    void OnLogin();
    void OnMenu();
    void OnChooseMode();
    void OnEnterLevel();
    void PlanVehicles();
    void OnWalk();
    void OnGate();
    void OnDrive();
    void OnStuntResult();
    // The store: what it holds once started, and one cash pack bought from the result page's
    // shop; true while the shop visit is still going on.
    void ReportStore();
    bool VisitShop();
    void OnAfterContinue();
    void OnGoHome();
    void OnDriveToMarker();
    void OnBriefing();
    void OnChase();
    void OnMissionResult();

    void ResetRun();
    // Walking: turn toward a point and go; true when there.
    bool WalkTo(const engine::Vector3& point, float within);
    bool Face(float yawDeg);
    void StopWalking();
    // Driving: steer toward a point at a speed (km/h).
    void DriveToward(const engine::Vector3& point, float kmh);
    void Brake();
    [[nodiscard]] engine::VehicleController* Car() const;

    ScreenWatcher& screen_;
    Options options_;
    std::mt19937_64 rng_;
    SessionSummary summary_;
    Step step_ = Step::Boot;
    Mode mode_ = Mode::Stunt;
    std::string level_;  // the level scene being played
    double clock_ = 0;   // session time (unscaled)
    double stepSince_ = 0;
    double actionAt_ = 0;  // the next deliberate action, after a moment's thought
    int listener_ = -1;
    bool reported_ = false;  // the step has said what it saw
    int sceneLoads_ = 0;
    int lastSceneLoads_ = 0;
    int stuntAttempts_ = 0;
    double loginTriedAt_ = -1;       // when the social sign-in was tapped
    bool leaderboardAsked_ = false;  // the settings page's leaderboard button was tapped
    double dialogSeenAt_ = -1;

    std::vector<Bay> bays_;  // the vehicles to try, in order
    std::size_t bayIndex_ = 0;
    int walkStage_ = 0;
    float walked_ = 0;
    engine::Vector3 lastWalkPos_;
    bool gateActed_ = false;
    // One rewarded video each a session: towards a locked vehicle, and to double a stunt reward.
    bool unlockVideoWatched_ = false;
    bool doubleRewardWatched_ = false;
    bool videoAsked_ = false;
    std::size_t toastsBefore_ = 0;
    std::string videosBefore_;
    double videoAskedAt_ = 0;

    // The stunt run.
    int takeoffKmh_ = 75;
    bool lineKnown_ = false;
    engine::Vector3 lineAt_;
    engine::Vector3 laneDir_;
    bool crossed_ = false;
    bool airborne_ = false;
    bool landed_ = false;
    float levelFor_ = 0;  // seconds level on four wheels since the jump

    // The store.
    bool storeReported_ = false;
    int shopStage_ = 0;  // 0 not yet, 1 shop open, 2 bought (waiting for the cash), 3 done
    int cashBefore_ = 0;
    double shopSince_ = 0;

    // The mission.
    engine::Ref<engine::GameObject> task_;
    engine::Ref<engine::GameObject> thief_;
    engine::Vector3 thiefLast_;
    engine::Vector3 thiefVelocity_;
    double sampledAt_ = 0;
    bool thiefSeen_ = false;
    bool caught_ = false;
};

// Where a session's wall time went, frame by frame (`stuntline --timings`).
struct FrameTimings {
    double driver = 0;  // seconds deciding input before the frames
    double frames = 0;  // seconds in the frames themselves and the looks after them
    double waits = 0;   // seconds waiting for transfers (or for the clock, --realtime)
    long waitedFrames = 0;
    int sceneLoads = 0;
    double sceneLoadFrames = 0;       // seconds of the frames in which a scene loaded
    std::vector<float> frameSeconds;  // each frame's own time, in order
    long worstFrame = -1;             // its index (0 = the first frame)
    std::string worstFrameScene;      // the scene active after it
    // Frames by the scene active after them, in the order the scenes first ran.
    struct SceneFrames {
        std::string scene;
        long frames = 0;
        double seconds = 0;   // the frames' own time
        double deciding = 0;  // the driver's time before them
    };
    std::vector<SceneFrames> byScene;
};

// Runs frames until the driver is done or `seconds` of game time have passed (0: no limit but the
// driver's own). Frames are paced to the clock with `realtime`, and always while a web transfer
// runs (replies come in real time). Returns the frames run; fills `timings` when given.
long RunDriven(engine::ApplicationRun& app, Driver* driver, ScreenWatcher* screen, double dt, double seconds, bool realtime,
               FrameTimings* timings = nullptr);

}  // namespace app
