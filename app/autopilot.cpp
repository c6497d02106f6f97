/*
 * Plays the game as a state machine. Each BeforeFrame call reads the clock, answers open dialogs
 * first, then hands the frame to the handler for step_, which looks at the shown objects and
 * texts, taps, walks or steers, and calls Enter to move on. Handlers do a little work and return,
 * so anything that lasts longer is carried in members: sceneLoads_ against lastSceneLoads_ for
 * level changes, actionAt_ for the pause between taps, videoAsked_ for a video under way. Levels
 * run from EnterLevel through Walk and Gate to Drive, where mode_ decides between stunt and
 * mission. A session ends in Finish or GiveUp, and both release the injected input.
 */
#include "app/autopilot.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/application.h"
#include "platform/camera_rig.h"
#include "platform/facebook.h"
#include "platform/input.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "platform/web.h"
#include "progress/game_manager.h"
#include "progress/scene_names.h"
#include "runtime/app_run.h"
#include "runtime/frame_pacing.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "store/inapp_purchase_handler.h"

using engine::GameObject;
using engine::InputInjector;
using engine::Mathf::Clamp;
using engine::Mathf::DeltaAngle;
using engine::UI;
using engine::Vector3;

namespace app {
namespace {

SceneIndex& Index() { return SceneObjects(); }

bool Shown(std::string_view name) { return Index().Shown(name) != nullptr; }

// Reads the first run of digits and skips commas inside it, so "Cash: 1,250" gives 1250 and "12.5"
// gives 12. Text without a digit gives the fallback, which lets callers choose what an unreadable
// label means; larger values are capped at INT_MAX.
int FirstNumber(const std::string& text, int fallback) {
    std::size_t i = text.find_first_of("0123456789");
    if (i == std::string::npos) return fallback;
    long value = 0;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ','); ++i)
        if (text[i] != ',') value = value * 10 + (text[i] - '0');
    return static_cast<int>(std::min<long>(value, INT_MAX));
}

// Heading on the ground plane in degrees, with 0 along +z and 90 along +x. The y part is ignored,
// so slopes do not disturb steering.
float YawOf(const Vector3& direction) { return std::atan2(direction.x, direction.z) * engine::Mathf::Rad2Deg; }

}  // namespace

// ================================================================ autopilot

Autopilot::Autopilot(ScreenWatcher& screen, Options options) : screen_(screen), options_(options), rng_(options.seed) {
    // Single-level plans skip login and menu. step_ is set directly here, so stepSince_ stays 0
    // and the first step's time limits count from clock zero.
    if (options_.plan != Plan::Session) {
        mode_ = options_.plan == Plan::Mission ? Mode::Mission : Mode::Stunt;
        level_ = engine::SceneManager::GetActiveScene().name;
        // sceneLoads_ starts at 0, so -1 makes the two differ at once and OnEnterLevel does not
        // wait for a load that already happened.
        lastSceneLoads_ = -1;  // the level is there already
        step_ = Step::EnterLevel;
    }
    // Counts loads so that a reload of the same scene can be told from the scene still running;
    // the name alone would look the same. The index is invalidated too, since objects looked up
    // earlier belong to the previous scene.
    listener_ = engine::SceneManager::AddSceneLoaded([this](const engine::SceneInfo&) {
        ++sceneLoads_;
        Index().Invalidate();
    });
}

// The listener's lambda holds this, so it has to be removed before the object goes. Releasing the
// input keeps a held axis from outliving the autopilot.
Autopilot::~Autopilot() {
    engine::SceneManager::RemoveListener(listener_);
    InputInjector::ReleaseAll();
}

// Restarts the step's clock and clears reported_, so waits, time limits and say-once reports begin
// afresh even when a step is entered again, as Walk is for each vehicle left at its gate.
void Autopilot::Enter(Step step) {
    step_ = step;
    stepSince_ = clock_;
    reported_ = false;
}

// Ends a plan that ran its course. completed means just that: a failed stunt run or a lost mission
// also ends here, and the mission outcome is told by missionPlayed and missionWon.
void Autopilot::Finish(const std::string& line) {
    summary_.completed = true;
    char played[48];
    std::snprintf(played, sizeof played, " (%.1f s of play)", clock_);
    std::string rewards;
    for (int r : summary_.stuntRewards) {
        if (!rewards.empty()) rewards += ',';
        rewards += std::to_string(r);
    }
    screen_.Summary(line + played, {{"played", clock_},
                                    {"cash", std::int64_t{summary_.cash}},
                                    {"stunt rewards", rewards},
                                    {"mission", std::string(!summary_.missionPlayed ? "not played"
                                                            : summary_.missionWon   ? "won"
                                                                                    : "lost")}});
    InputInjector::ReleaseAll();
    Enter(Step::Done);
}

void Autopilot::GiveUp(const std::string& why) {
    // Indexed by the value of step_, so the order must follow the Step enum exactly; a new step
    // needs its name at the same position.
    static const char* names[] = {
        "boot",     "menu", "mode choice",     "level start", "walk",  "lock gate",      "drive", "stunt result",
        "continue", "home", "drive to marker", "briefing",    "chase", "mission result", "done",  "given up"};
    summary_.stoppedIn = names[static_cast<int>(step_)];
    summary_.stoppedIn += ": " + why;
    screen_.Summary("session stopped: the autopilot gave up in " + summary_.stoppedIn);
    InputInjector::ReleaseAll();
    // Set after the text is built, because the name above is looked up from the step that was
    // running.
    step_ = Step::GaveUp;
}

double Autopilot::InStep() const { return clock_ - stepSince_; }
// Serves both as a minimum pause, as in "if not Waited(1.5) return", and as a time limit before
// GiveUp. It counts from the last Enter, not from the last tap.
bool Autopilot::Waited(double seconds) const { return InStep() >= seconds; }

// True only when the tap went through. False also covers the pause after the previous tap and a
// covering advert, so callers simply try again on the next frame and change their state only on
// true.
bool Autopilot::Press(const std::string& button) {
    // A full-screen advert covers the game until it goes.
    if (clock_ < actionAt_ || sandbox::AdScreen::FullScreenShown() > 0) return false;
    if (!UI::PressButton(button)) return false;
    screen_.Say("tap " + button, {{"button", button}});
    // A moment's thought before the next tap.
    std::uniform_real_distribution<double> think(0.35, 0.9);
    // Drawing from rng_ here means each successful tap moves the random sequence on, which later
    // affects the shuffle in PlanVehicles. A given seed repeats its choices only if the taps come
    // in the same order.
    actionAt_ = clock_ + think(rng_);
    return true;
}

// Unlike Press, this draws nothing from rng_ and does not check for a full-screen advert. It still
// shares actionAt_, so the two kinds of tap keep their distance from each other.
bool Autopilot::PressSteady(const std::string& button) {
    if (clock_ < actionAt_) return false;
    if (!UI::PressButton(button)) return false;
    screen_.Say("tap " + button, {{"button", button}});
    actionAt_ = clock_ + 0.6;
    return true;
}

bool Autopilot::ClosePopups() {
    static const std::pair<const char*, const char*> popups[] = {{"MenuAd", "Close"},
                                                                 {"SliderMenuAd", "SliderClose"},
                                                                 {"DiscountPopup", "DiscountCloseButton"},
                                                                 {"SharePopup", "SharePopupCloseButton"},
                                                                 {"RatePopup", "RatePopupCloseButton"},
                                                                 {"PausePage", "ResumeButton"}};
    // Handles one popup per frame, the first shown in table order. It returns true even when the
    // tap was held back by the pause, so the caller keeps out of the game until the popup has
    // really gone.
    for (const auto& [popup, close] : popups) {
        if (!Shown(popup)) continue;
        Press(close);
        return true;
    }
    return false;
}

// Null while there is no camera rig or the rig has no player car, which is the case OnDrive waits
// through after the drive button.
engine::VehicleController* Autopilot::Car() const {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

bool Autopilot::AnswerDialogs() {
    sandbox::NativeSupportLibrary* device = screen_.device();
    if (!device) return false;
    // A local list, so the title and label read through top below remain valid after the dialog
    // has been answered.
    const std::vector<sandbox::NativeDialog> open = device->OpenDialogs();
    if (open.empty()) {
        dialogSeenAt_ = -1;
        return false;
    }
    // -1 means no dialog is being read. The time is taken when one is first seen and reset after
    // an answer, so a second dialog underneath gets its own 0.6 s.
    if (dialogSeenAt_ < 0) dialogSeenAt_ = clock_;
    if (clock_ - dialogSeenAt_ < 0.6) return true;  // reads it first
    // A player who came to play keeps playing: "Cancel" on the update prompt, "no" to the rest.
    const sandbox::NativeDialog& top = open.back();
    if (device->AnswerDialog("no")) screen_.Say("answers \"" + top.title + "\": " + (top.noLabel.empty() ? "no" : top.noLabel));
    dialogSeenAt_ = -1;
    // True holds back the current step for this frame. The step's clock runs on meanwhile, so time
    // spent on dialogs counts towards its limits.
    return true;
}

void Autopilot::BeforeFrame() {
    clock_ = engine::Time::unscaledTime();
    if (Done()) return;
    // Checked before the dialogs, so a dialog that cannot be answered still ends the session at
    // giveUpAfter rather than holding it forever.
    if (clock_ > options_.giveUpAfter) return GiveUp("the session took too long");
    if (AnswerDialogs()) return;
    switch (step_) {
        case Step::Boot:
            // The house advert may come up on the way to the menu.
            if (ClosePopups()) break;
            if (engine::SceneManager::GetActiveScene().name == scenes::kLogin) OnLogin();
            if (engine::SceneManager::GetActiveScene().name == scenes::kMenu) Enter(Step::Menu);
            else if (Waited(120)) GiveUp("the menu never came");
            break;
        case Step::Menu: OnMenu(); break;
        case Step::ChooseMode: OnChooseMode(); break;
        case Step::EnterLevel: OnEnterLevel(); break;
        case Step::Walk: OnWalk(); break;
        case Step::Gate: OnGate(); break;
        case Step::Drive: OnDrive(); break;
        case Step::StuntResult: OnStuntResult(); break;
        case Step::AfterContinue: OnAfterContinue(); break;
        case Step::GoHome: OnGoHome(); break;
        case Step::DriveToMarker: OnDriveToMarker(); break;
        case Step::Briefing: OnBriefing(); break;
        case Step::Chase: OnChase(); break;
        case Step::MissionResult: OnMissionResult(); break;
        case Step::Done:
        case Step::GaveUp: break;
    }
}

// ---------------------------------------------------------------- login scene and menu

void Autopilot::OnLogin() {
    // Ticks one box per frame and returns, so neither sign-in button is tapped while a toggle that
    // is present is still off. A toggle that is missing is passed over.
    for (const char* box : {"PrivacyPolicyToggle", "UserAgreementToggle"}) {
        engine::GameObject* o = engine::GameObject::Find(box);
        engine::Toggle* toggle = o ? o->GetComponent<engine::Toggle>() : nullptr;
        if (toggle && !toggle->isOn()) {
            PressSteady(box);
            return;
        }
    }
    // A negative loginTriedAt_ means not tried yet. With Facebook installed the handler stays here
    // until the tap lands; after that the guest button waits 10 s for the scene to change.
    if (loginTriedAt_ < 0 && engine::FacebookClient::Installed()) {
        if (PressSteady("FacebookButton")) loginTriedAt_ = clock_;
        return;
    }
    // No Facebook, or its sign-in did not take the player on: play as a guest.
    if (loginTriedAt_ < 0 || clock_ - loginTriedAt_ > 10) PressSteady("GuestButton");
}

void Autopilot::OnMenu() {
    if (!reported_) {
        // A look at the menu before the first tap.
        reported_ = true;
        // max keeps a longer pause left over from an earlier tap instead of shortening it.
        actionAt_ = std::max(actionAt_, clock_ + 0.6);
    }
    ReportStore();
    // The subscription offer that the store start opens: not today.
    if (Shown("SubscriptionPage")) {
        Press("SubscriptionCloseButton");
        return;
    }
    if (Shown("DailyBonusPopup")) {
        // Tries the seven claim buttons in turn and stops at the first that is shown and takes the
        // tap. During the pause between taps Press refuses them all, and the next frame starts
        // again from day 1.
        for (int day = 1; day <= 7; ++day) {
            const std::string claim = "ClaimDay" + std::to_string(day);
            if (Shown(claim) && Press(claim)) return;
        }
        if (Waited(20)) GiveUp("the daily bonus could not be claimed");
        return;
    }
    // The amount comes from the toast's text, so it is known only once the toast has appeared.
    // Once it is above 0 the search stops.
    if (summary_.bonusClaimed == 0)
        for (const std::string& t : screen_.toasts())
            if (t.find("Cash Added Successfully") != std::string::npos) summary_.bonusClaimed = FirstNumber(t, 0);
    if (Shown("ModeSelection")) return Enter(Step::ChooseMode);
    // Once per session, a look at the leaderboards from the settings page.
    if (!leaderboardAsked_) {
        // This detour takes two visits: one frame opens the settings page, a later one taps the
        // leaderboard button there. PressSteady keeps it from shifting the random choices, and the
        // home button below leads back to the menu.
        if (Shown("SettingsPage")) {
            if (PressSteady("LeaderboardButton")) leaderboardAsked_ = true;
        } else if (Shown("SettingsButton")) {
            PressSteady("SettingsButton");
        }
        return;
    }
    if (Shown("SettingsPage")) {
        PressSteady("SettingsHomeButton");
        return;
    }
    if (Shown("PlayButton")) Press("PlayButton");
    if (Waited(60)) GiveUp("no way to the modes");
}

void Autopilot::OnChooseMode() {
    const std::string button = mode_ == Mode::Stunt ? "StuntModeButton" : "MissionModeButton";
    if (Shown(button) && Press(button)) {
        // The count at the moment of the tap; OnEnterLevel goes on only when a further load has
        // raised it.
        lastSceneLoads_ = sceneLoads_;
        level_ = mode_ == Mode::Stunt ? scenes::kStunt : scenes::kMission;
        return Enter(Step::EnterLevel);
    }
    if (Waited(20)) GiveUp("the mode button never came");
}

void Autopilot::OnEnterLevel() {
    // Both conditions are needed: the count shows that a new load happened, the name that it was
    // the wanted level and not some scene on the way.
    if (sceneLoads_ == lastSceneLoads_ || engine::SceneManager::GetActiveScene().name != level_) {
        if (Waited(30)) GiveUp("the level did not load");
        return;
    }
    // The loading cover lifts after a second and the discount offer may come just after it.
    if (Shown("Loading") || engine::Time::timeSinceLevelLoad() < 1.8) return;
    if (ClosePopups()) return;
    PlanVehicles();
    if (bays_.empty()) return GiveUp("no vehicles in the level");
    Enter(Step::Walk);
}

// ---------------------------------------------------------------- on foot

void Autopilot::PlanVehicles() {
    bays_.clear();
    bayIndex_ = 0;
    walkStage_ = 0;
    GameObject* character = Index().Shown("Character");
    if (!character) return;
    const Vector3 me = character->transform()->position();
    for (int i = 1; i <= 36; ++i) {
        std::string id = "C";
        id += std::to_string(i);
        if (GameObject* parked = Index().Shown(id)) bays_.push_back({id, parked->transform()->position()});
    }
    std::sort(bays_.begin(), bays_.end(), [&](const Bay& a, const Bay& b) {
        const float da = Vector3::Distance(a.position, me), db = Vector3::Distance(b.position, me);
        // Equal distances are settled by id as text, so C10 comes before C2. This gives one fixed
        // order, without which the seeded shuffle could not repeat.
        return da != db ? da < db : a.id < b.id;
    });
    // One of the nearest few, whichever catches the eye; the rest in order of distance.
    const std::size_t near = std::min<std::size_t>(4, bays_.size());
    std::shuffle(bays_.begin(), bays_.begin() + static_cast<std::ptrdiff_t>(near), rng_);
    if (!options_.vehicle.empty()) {
        auto chosen = std::find_if(bays_.begin(), bays_.end(), [&](const Bay& b) { return b.id == options_.vehicle; });
        // Moves the wanted vehicle to the front and keeps the others in order: C3, C7, C1, C9 with
        // C1 wanted becomes C1, C3, C7, C9. If it is not shown, the order stands.
        if (chosen != bays_.end()) std::rotate(bays_.begin(), chosen, chosen + 1);
    }
}

// Clears what belongs to one drive. It has to run before Step::Drive, or a second run would still
// count as landed and brake at once, and the mission would keep the old marker and thief.
void Autopilot::ResetRun() {
    crossed_ = airborne_ = landed_ = lineKnown_ = false;
    levelFor_ = 0;
    thief_ = nullptr;
    task_ = nullptr;
    thiefSeen_ = caught_ = false;
}

void Autopilot::StopWalking() {
    InputInjector::SetAxis("Vertical", 0);
    InputInjector::SetAxis("Horizontal", 0);
}

// Turns on the spot, with strength falling as the error shrinks: 60 degrees off gives full turn,
// 20 gives 0.5, and within 1.5 it stops and returns true. DeltaAngle takes the short way round, so
// 350 to 10 is 20 degrees.
bool Autopilot::Face(float yawDeg) {
    GameObject* character = Index().Shown("Character");
    if (!character) return false;
    const float error = DeltaAngle(character->transform()->eulerAngles().y, yawDeg);
    InputInjector::SetAxis("Vertical", 0);
    InputInjector::SetAxis("Horizontal", std::fabs(error) < 1.5f ? 0 : Clamp(error / 40.0f, -1.0f, 1.0f));
    return std::fabs(error) < 1.5f;
}

bool Autopilot::WalkTo(const Vector3& point, float within) {
    GameObject* character = Index().Shown("Character");
    if (!character) return false;
    const Vector3 here = character->transform()->position();
    // Height is left out, so a point above or below the ground can still be reached.
    Vector3 to{point.x - here.x, 0, point.z - here.z};
    const float distance = to.magnitude();
    if (distance < within) {
        StopWalking();
        return true;
    }
    const float error = DeltaAngle(character->transform()->eulerAngles().y, YawOf(to));
    InputInjector::SetAxis("Horizontal", Clamp(error / 40.0f, -1.0f, 1.0f));
    // Walks forward only when roughly facing the point, otherwise it would circle around it. The
    // pace drops near the goal, 0.5 at a distance of 1, but not below 0.3, so that it still
    // arrives.
    InputInjector::SetAxis("Vertical", std::fabs(error) < 25 ? Clamp(distance / 2, 0.3f, 1.0f) : 0);
    return false;
}

void Autopilot::OnWalk() {
    if (ClosePopups()) return StopWalking();
    if (bayIndex_ >= bays_.size()) return GiveUp("no vehicle it may drive");
    const Bay& bay = bays_[bayIndex_];
    GameObject* parked = Index().Shown(bay.id);
    GameObject* character = Index().Shown("Character");
    if (!parked || !character) return GiveUp("the vehicle or the character went away");
    const Vector3 ahead = parked->transform()->forward();
    // A spot 6.5 units behind the vehicle. From there the character can turn to the vehicle's own
    // heading and walk straight up to it, instead of cutting across the neighbouring bays.
    const Vector3 aisle = bay.position - ahead * 6.5f;
    switch (walkStage_) {
        case 0:
            if (WalkTo(aisle, 0.35f)) walkStage_ = 1;
            break;
        case 1:
            if (Face(YawOf(ahead))) {
                walkStage_ = 2;
                walked_ = 0;
                lastWalkPos_ = character->transform()->position();
            }
            break;
        default: {
            // Up to the vehicle until its lock panel comes up.
            if (Shown("LockPanel")) {
                StopWalking();
                gateActed_ = false;
                screen_.Say("at " + bay.id, {{"vehicle", bay.id}});
                return Enter(Step::Gate);
            }
            // Adds up the ground actually covered. More than 5 units without a lock panel means
            // this vehicle offers none, and the next one is tried from stage 0.
            const Vector3 here = character->transform()->position();
            walked_ += Vector3::Distance(here, lastWalkPos_);
            lastWalkPos_ = here;
            InputInjector::SetAxis("Horizontal", 0);
            InputInjector::SetAxis("Vertical", 0.5f);
            if (walked_ > 5) {
                ++bayIndex_;
                walkStage_ = 0;
            }
        }
    }
    // Moving on to the next bay above does not call Enter, so these 60 s cover all vehicles tried
    // in a row; only a return from the gate starts them again.
    if (Waited(60)) GiveUp("walking took too long");
}

void Autopilot::OnGate() {
    const Bay& bay = bays_[bayIndex_];
    // Leaves this vehicle for the next in bays_. When none remain, OnWalk gives up.
    auto next = [this] {
        ++bayIndex_;
        walkStage_ = 0;
        Enter(Step::Walk);
    };
    if (!Shown("LockPanel")) {
        // The panel closed before a decision, so the approach resumes at the last stage, still
        // facing the same vehicle, with a fresh 5 units to find the panel again.
        walkStage_ = 2;
        walked_ = 0;
        return Enter(Step::Walk);
    }
    if (!Waited(0.3)) return;
    if (Shown("DriveButton")) {
        if (Press("DriveButton")) {
            summary_.vehicle = bay.id;
            screen_.Say("drives " + bay.id, {{"vehicle", bay.id}});
            ResetRun();
            Enter(Step::Drive);
        }
        return;
    }
    static const char* social[] = {"ShareUnlockButton", "TweetUnlockButton", "SubscribeUnlockButton", "FollowUnlockButton"};
    for (const char* button : social) {
        if (!Shown(button)) continue;
        if (!gateActed_) {
            // Stays false while Press refuses, so the tap is repeated until it lands. After that,
            // a button still showing once 3 s have passed since the gate was entered means the
            // vehicle did not unlock.
            gateActed_ = Press(button);
        } else if (Waited(3)) {
            screen_.Say(bay.id + " stays locked behind " + button);
            next();
        }
        return;
    }
    if (Shown("Lockset")) {
        // The fallbacks lean to the careful side: an unreadable price counts as unaffordable and
        // unreadable cash as none, so nothing is bought on a misread label.
        const int cost = FirstNumber(UI::TextOf("VehicleCost"), INT_MAX);
        const int cash = FirstNumber(UI::TextOf("TotalCash"), 0);
        // videoAsked_ keeps this branch active while the video runs, when the button itself may be
        // hidden. Payment is recognised by a change in the VideoCount text.
        if (!unlockVideoWatched_ && cost > cash && (videoAsked_ || Shown("WatchVideoButton"))) {
            const Video v = WatchVideo("WatchVideoButton", [this] { return UI::TextOf("VideoCount") != videosBefore_; });
            if (v == Video::Watching) return;
            if (v == Video::Paid) screen_.Say(bay.id + " videos " + videosBefore_ + " -> " + UI::TextOf("VideoCount"));
            unlockVideoWatched_ = true;
            // Moves on whether or not the video paid, since a single video is all the session
            // spends on unlocking.
            return next();
        }
        if (!gateActed_) {
            screen_.Say(bay.id + " locked: price " + UI::TextOf("VehicleCost") + ", videos " + UI::TextOf("VideoCount") +
                        ", cash " + UI::TextOf("TotalCash"));
            summary_.cash = cash;
            // Affordable vehicles fall through to the buy button in the same frame, others are
            // left at once: a price of 5,000 with 1,200 in cash goes to the next bay. Once the
            // panel shows DriveButton, the branch further up takes over.
            if (cost <= cash) {
                gateActed_ = true;
            } else {
                return next();
            }
        }
        if (Press("BuyButton")) screen_.Say("buys " + bay.id, {{"vehicle", bay.id}});
        if (Waited(5)) next();
        return;
    }
    if (Waited(5)) next();
}

// ---------------------------------------------------------------- driving

void Autopilot::DriveToward(const Vector3& point, float kmh) {
    engine::VehicleController* car = Car();
    if (!car) return;
    const engine::Transform* t = car->transform();
    const Vector3 to = point - t->position();
    const float error = DeltaAngle(t->eulerAngles().y, YawOf(to));
    // Full lock from 25 degrees off, in proportion below that.
    const float steer = Clamp(error / 25.0f, -1.0f, 1.0f);
    const float speed = car->speed();
    // Holds the speed in bands. For a target of 75: full throttle below 73, light throttle up to
    // 75, coasting up to 83 and braking above. The gap between throttle and brake keeps the car
    // from switching between them.
    float throttle = speed < kmh - 2 ? 1.0f : (speed < kmh ? 0.3f : 0.0f);
    float brake = speed > kmh + 8 ? 0.6f : 0.0f;
    // Too far off the heading: slow down for the turn.
    if (std::fabs(error) > 60 && speed > 25) throttle = 0, brake = 0.5f;
    car->SetAutopilot(throttle, brake, steer);
}

void Autopilot::Brake() {
    if (engine::VehicleController* car = Car()) car->SetAutopilot(0, 1, 0);
}

void Autopilot::OnDrive() {
    engine::VehicleController* car = Car();
    if (!car) {
        if (Waited(3)) GiveUp("no vehicle came after the drive button");
        return;
    }
    // The walk ended with injected values on these axes; they are given up once there is a car,
    // which is steered through SetAutopilot instead.
    InputInjector::ClearAxis("Vertical");
    InputInjector::ClearAxis("Horizontal");
    if (mode_ == Mode::Mission) return Enter(Step::DriveToMarker);
    // The pages are checked before the start line is looked up, so a run that has ended is not
    // mistaken for a level without a line.
    if (Shown("ResultPage")) {
        Brake();
        return Enter(Step::StuntResult);
    }
    if (Shown("FailPage")) {
        if (options_.plan == Plan::StuntRun) return Finish("the run failed");
        screen_.Say("the run failed");
        if (++stuntAttempts_ > 3) return GiveUp("the stunt failed three times");
        if (Press("FailRetryButton")) {
            Brake();
            lastSceneLoads_ = sceneLoads_;
            Enter(Step::EnterLevel);
        }
        return;
    }
    GameObject* line = Index().Shown("StartLine");
    if (!line) return GiveUp("no start line");
    // Taken once per drive. The speed is the option if above 0, else the number on the sign, else
    // the value already held, which starts at 75.
    if (!lineKnown_) {
        lineKnown_ = true;
        lineAt_ = line->transform()->position();
        laneDir_ = line->transform()->forward();
        takeoffKmh_ = options_.takeoffKmh > 0 ? options_.takeoffKmh : FirstNumber(UI::TextOf("SpeedSign"), takeoffKmh_);
        screen_.Say("heads for the start line at " + std::to_string(takeoffKmh_) + " km/h");
    }
    const engine::Transform* t = car->transform();
    const Vector3 here = t->position();
    // Signed distance along the lane: negative before the line, positive past it.
    const float along = Vector3::Dot(here - lineAt_, laneDir_);
    // Aim at the course's centre line a little ahead.
    const Vector3 right = Vector3::Cross(Vector3::up(), laneDir_);
    // Aims 25 units ahead on the centre line. The floor of -60 matters for a car that starts far
    // back: at -100 it aims at -35, well short of the line, and so joins the lane early. At -10 it
    // aims 15 past the line.
    const Vector3 aim = lineAt_ + right * options_.laneOffset + laneDir_ * (std::max(along, -60.0f) + 25);
    if (!crossed_ && along > 0) {
        crossed_ = true;
        screen_.Say("crosses the start line at " + std::to_string(static_cast<int>(std::lround(car->speed()))) + " km/h");
    }
    // Counts only after the line, so a bump on the approach with all wheels off the ground is not
    // taken for the jump.
    if (crossed_ && !airborne_ && car->groundedWheels() == 0) airborne_ = true;
    // Euler angles run from 0 to 360; measured from 0 this becomes a signed pitch, so 359.5 reads
    // as -0.5 and passes as level.
    const float pitch = DeltaAngle(0, t->eulerAngles().x);
    // Down on the flat after the jump: level on all four wheels for a moment (touching down on the
    // landing slope nose-level is not it; braking there tips the car over its nose).
    if (airborne_ && car->groundedWheels() == 4 && std::fabs(pitch) < 1.0f) levelFor_ += engine::Time::deltaTime();
    else levelFor_ = 0;
    // landed_ stays set until ResetRun, so braking goes on even if the car tilts again while it
    // stops.
    if (!landed_ && levelFor_ >= 0.4f) {
        landed_ = true;
        screen_.Say("lands and brakes");
    }
    if (landed_) {
        Brake();
    } else {
        DriveToward({aim.x, here.y, aim.z}, static_cast<float>(takeoffKmh_));
    }
    if (Waited(120)) GiveUp("the run never ended");
}

void Autopilot::OnStuntResult() {
    if (!Waited(1.5)) return;
    if (!reported_) {
        reported_ = true;
        const int reward = FirstNumber(UI::TextOf("BonusCash"), 0);
        // Read before the video below can double the reward, so the list holds what the run itself
        // paid.
        summary_.stuntRewards.push_back(reward);
        summary_.cash = FirstNumber(UI::TextOf("AvailableCash"), summary_.cash);
        screen_.Say("run reward " + UI::TextOf("BonusCash") + ", cash " + UI::TextOf("AvailableCash"),
                    {{"reward", std::int64_t{reward}}, {"cash", std::int64_t{summary_.cash}}});
        if (options_.plan == Plan::StuntRun) return Finish("stunt run over");
    }
    if (!doubleRewardWatched_ && (videoAsked_ || Shown("DoubleRewardButton"))) {
        // Looks only at toasts added since the video was asked for; the daily bonus raises a
        // similar one, which would otherwise count as payment.
        const auto paid = [this] {
            const auto& t = screen_.toasts();
            for (std::size_t i = toastsBefore_; i < t.size(); ++i)
                if (t[i].find("Cash Added Successfully!") != std::string::npos) return true;
            return false;
        };
        const Video v = WatchVideo("DoubleRewardButton", paid);
        if (v == Video::Watching) return;
        if (v == Video::Paid)
            screen_.Say("double reward paid, cash " + UI::TextOf("AvailableCash"),
                        {{"cash", std::int64_t{FirstNumber(UI::TextOf("AvailableCash"), 0)}}});
        doubleRewardWatched_ = true;
        return;
    }
    // The shop comes before the continue button. If Press refuses the shop button because of the
    // pause, it refuses NextButton in the same frame too, so the visit is not skipped by accident.
    if (VisitShop()) return;
    if (Press("NextButton")) {
        lastSceneLoads_ = sceneLoads_;
        // Enter restarts the step's clock, so the Waited(30) below is false in this frame.
        Enter(Step::AfterContinue);
    }
    if (Waited(30)) GiveUp("continue did not work");
}

void Autopilot::ReportStore() {
    InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
    // Called on each menu frame, but reports once, after the store has finished starting up.
    if (storeReported_ || !store || !store->isIntialized) return;
    storeReported_ = true;
    std::string owned;
    for (const auto& [id, product] : store->products)
        if (product && product->hasReceipt) owned += (owned.empty() ? "" : ", ") + id;
    screen_.Say("store: " + std::to_string(store->products.size()) + " products, owned: " + (owned.empty() ? "nothing" : owned));
}

// Carries the visit across frames through shopStage_. True keeps OnStuntResult from going on;
// false means there is no shop to open now or the visit is over. Stage 3 is final, so later
// results skip the purchase.
bool Autopilot::VisitShop() {
    switch (shopStage_) {
        case 0:
            if (!Shown("ShopButton") || !Press("ShopButton")) return false;
            shopStage_ = 1;
            return true;
        case 1:
            if (!Shown("BuyPack1")) return true;
            // Read before the tap, so that cash paid out during the tap itself still shows as a
            // change in stage 2.
            cashBefore_ = GameManager::GetAvailableCash();
            if (!Press("BuyPack1")) return true;
            screen_.Say(
                "buys cash pack 1 at " + UI::TextOf("Pack1Price") + ", cash " + std::to_string(cashBefore_),
                {{"button", std::string("BuyPack1")}, {"price", UI::TextOf("Pack1Price")}, {"cash", std::int64_t{cashBefore_}}});
            shopStage_ = 2;
            shopSince_ = clock_;
            return true;
        case 2:
            // Waits for the cash to change, for at most 5 s. After that it reports the figures as
            // they are and closes the shop.
            if (GameManager::GetAvailableCash() == cashBefore_ && clock_ - shopSince_ < 5) return true;
            screen_.Say("cash " + std::to_string(cashBefore_) + " -> " + std::to_string(GameManager::GetAvailableCash()),
                        {{"cash", std::int64_t{GameManager::GetAvailableCash()}}});
            shopStage_ = 3;
            Press("ShopCloseButton");
            return true;
        default:
            if (!Shown("ShopPage")) return false;
            Press("ShopCloseButton");
            return true;
    }
}

// Call it every frame until it returns something other than Watching. The asking state is shared
// by the unlock and the double reward, so one video must end before the other is asked for.
Autopilot::Video Autopilot::WatchVideo(const std::string& button, const std::function<bool()>& paid) {
    if (!videoAsked_) {
        // Taken before the tap, and again if Press refuses it, so the comparison starts from the
        // moment the tap lands. With 4 toasts so far, only those from index 4 on count as an
        // answer.
        videosBefore_ = UI::TextOf("VideoCount");
        toastsBefore_ = screen_.toasts().size();
        videoAsked_ = Press(button);
        videoAskedAt_ = clock_;
        return Video::Watching;
    }
    // Payment is checked before refusal and the time limit, so a video that pays late, in the
    // frame where 30 s run out, still counts.
    if (paid()) {
        videoAsked_ = false;
        return Video::Paid;
    }
    // No video to be had, or one that never paid: the player gives up on it.
    const auto& t = screen_.toasts();
    bool refused = false;
    for (std::size_t i = toastsBefore_; i < t.size(); ++i)
        refused = refused || t[i] == "No Ads please try later..." || t[i] == "Network Not Available";
    if (refused || clock_ - videoAskedAt_ > 30) {
        screen_.Say(refused ? "no video to watch" : "the video never paid");
        videoAsked_ = false;
        return Video::NotPaid;
    }
    return Video::Watching;
}

void Autopilot::OnAfterContinue() {
    // Continue reloads the same level, so the scene name would not change; the load count is what
    // shows that it happened.
    if (sceneLoads_ == lastSceneLoads_) {
        // A share or rate prompt may come first; closing it continues.
        ClosePopups();
        if (Waited(30)) GiveUp("the level did not reload");
        return;
    }
    if (Shown("Loading") || engine::Time::timeSinceLevelLoad() < 1.8) return;
    if (ClosePopups()) return;
    Enter(Step::GoHome);
}

void Autopilot::OnGoHome() {
    if (engine::SceneManager::GetActiveScene().name == scenes::kMenu) {
        // The second pass through the menu now picks the mission button in OnChooseMode.
        mode_ = Mode::Mission;
        return Enter(Step::Menu);
    }
    if (ClosePopups()) return;
    Press("HomeButton");
    if (Waited(30)) GiveUp("home did not work");
}

// ---------------------------------------------------------------- mission

void Autopilot::OnDriveToMarker() {
    if (!task_) {
        GameObject* marker = Index().Shown("TaskStart");
        if (!marker) {
            if (Waited(3)) GiveUp("no mission marker");
            return;
        }
        task_ = marker;
        screen_.Say("drives to the mission marker");
    }
    if (Shown("TaskBriefing")) {
        Brake();
        return Enter(Step::Briefing);
    }
    const Vector3 here = Car()->transform()->position();
    const Vector3 marker = task_->transform()->position();
    // Measured on the ground plane, so a marker set above or below the car's origin still reads as
    // reached.
    const float distance = Vector3::Distance({here.x, 0, here.z}, {marker.x, 0, marker.z});
    // Slows down on the way in: 45 km/h from 30 units out, 30 at 20, and 12 from 8 units down to
    // the braking distance of 3.
    if (distance < 3) Brake();
    else DriveToward({marker.x, here.y, marker.z}, Clamp(distance * 1.5f, 12.0f, 45.0f));
    if (Waited(60)) GiveUp("the briefing never came");
}

void Autopilot::OnBriefing() {
    Brake();
    if (!Waited(1.2)) return;
    if (!reported_) {
        reported_ = true;
        screen_.Say("briefing: " + UI::TextOf("TaskDescription"));
    }
    // Entering Chase restarts the step's clock, so the time limit below does not fire in the frame
    // that closes the briefing.
    if (Press("TaskOkButton")) Enter(Step::Chase);
    if (Waited(20)) GiveUp("the briefing would not close");
}

void Autopilot::OnChase() {
    if (Shown("ResultPage") || Shown("FailPage")) {
        Brake();
        return Enter(Step::MissionResult);
    }
    // With the chase switched off the car stands still until the countdown brings up a page. This
    // returns before the 75 s limit, so giveUpAfter is what bounds the wait.
    if (!options_.chase) return Brake();
    if (!thief_) {
        GameObject* thief = Index().Shown("ThiefCar");
        if (!thief) thief = Index().Shown("Thief");
        if (!thief) return GiveUp("no thief in sight");
        thief_ = thief;
        thiefLast_ = thief->transform()->position();
        // 0 marks that no sample has been taken. The first one then sets the velocity to zero
        // instead of dividing by the whole session time.
        sampledAt_ = 0;
        thiefVelocity_ = Vector3::zero();
        screen_.Say(std::string("chases the thief ") + (thief->name() == "ThiefCar" ? "in his car" : "on foot"));
        return;
    }
    const Vector3 at = thief_->transform()->position();
    // His speed over a short window: he moves with the physics steps, which not every frame has.
    if (clock_ - sampledAt_ >= 0.2) {
        const float elapsed = static_cast<float>(clock_ - sampledAt_);
        thiefVelocity_ = sampledAt_ > 0 ? (at - thiefLast_) / elapsed : Vector3::zero();
        thiefLast_ = at;
        sampledAt_ = clock_;
        if (!caught_) {
            // A thief who stops dead, or a car that bursts into flames, has been caught.
            if (thiefVelocity_.magnitude() > 0.5f) thiefSeen_ = true;
            if (Shown("CarBlastParticle") || (thiefSeen_ && thiefVelocity_.magnitude() < 0.01f)) {
                caught_ = true;
                screen_.Say("catches the thief with " + UI::TextOf("TimerText") + " on the clock");
            }
        }
    }
    const Vector3 velocity = thiefVelocity_;
    if (caught_) return Brake();
    engine::VehicleController* car = Car();
    const Vector3 here = car->transform()->position();
    const float distance = Vector3::Distance(here, at);
    // Seconds to look ahead: the time to reach him at the present speed, at most 1.5. At 72 km/h,
    // which is 20 m/s, a gap of 10 gives 0.5 s, so a thief doing 8 m/s is met 4 units ahead. The
    // floor of 5 m/s avoids dividing by zero at a standstill.
    const float lead = Clamp(distance / std::max(car->speed() / 3.6f, 5.0f), 0.0f, 1.5f);
    const Vector3 aim = at + velocity * lead;
    const bool inCar = thief_->name() == "ThiefCar";
    // Faster while more than 25 units behind, then slower for control, with higher speeds when he
    // is in a car.
    DriveToward({aim.x, here.y, aim.z}, distance > 25 ? (inCar ? 75.0f : 55.0f) : (inCar ? 55.0f : 35.0f));
    if (Waited(75)) GiveUp("the chase never ended");
}

// Keeps the car braked and lets the page stand for 1.5 s before reading it. Cash is read on the
// result page alone, so after a loss the summary keeps the last amount seen.
void Autopilot::OnMissionResult() {
    Brake();
    if (!Waited(1.5)) return;
    summary_.missionPlayed = true;
    summary_.missionTimeLeft = UI::TextOf("TimerText");
    if (Shown("ResultPage")) {
        summary_.missionWon = true;
        summary_.missionReward = FirstNumber(UI::TextOf("BonusCash"), 0);
        summary_.cash = FirstNumber(UI::TextOf("AvailableCash"), summary_.cash);
        screen_.Say("mission complete: reward " + UI::TextOf("BonusCash") + ", cash " + UI::TextOf("AvailableCash"),
                    {{"reward", std::int64_t{summary_.missionReward}}, {"cash", std::int64_t{summary_.cash}}});
    } else {
        screen_.Say("mission failed: time is up");
    }
    if (options_.plan == Plan::Mission) return Finish("mission over");
    std::string runs;
    for (int r : summary_.stuntRewards) runs += (runs.empty() ? "" : ", ") + std::to_string(r);
    Finish("session over: stunt reward " + runs + ", mission " + (summary_.missionWon ? "won" : "lost") + ", cash " +
           std::to_string(summary_.cash));
}

}  // namespace app
