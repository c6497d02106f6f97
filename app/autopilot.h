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
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/screen_watcher.h"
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

}  // namespace app
