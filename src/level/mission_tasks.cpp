/*
 * Takes a mission from the draw of a task to its ending. TasksOn draws TaskNum and switches that
 * task on; the start marker points the minimap at the vehicle and later opens the briefing, which
 * picks its text by the same number. Closing the briefing brings up the timer canvas and gives the
 * controls back. The countdown leads to the fail page and contact with the thief car to
 * completion, and LevelComplete decides which of them stands.
 */
#include "level/mission_tasks.h"

#include <cmath>
#include <cstdio>

#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "level/replay_rig.h"
#include "level/triggers.h"
#include "menus/vehicle_starter.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "progress/pref_keys.h"
#include "services/plugin_manager.h"

using namespace engine;

RunStatic<int> TasksOn::TaskNum{0};

namespace {

bool FailPageShowing() {
    return LevelComplete::obj && LevelComplete::obj->LevelFailBg && LevelComplete::obj->LevelFailBg->activeSelf();
}

bool ResultPageShowing() { return LevelComplete::obj && LevelComplete::obj->LCPage && LevelComplete::obj->LCPage->activeSelf(); }

void SetMobileControls(bool shown) {
    if (RVehicleStarter::obj && RVehicleStarter::obj->mobilecontrols) RVehicleStarter::obj->mobilecontrols->SetActive(shown);
}

}  // namespace

// ---------------------------------------------------------------- task picker

void TasksOn::Start() {
    // An empty list has no valid index to draw. Otherwise the draw runs from 0 to size - 1, so 4
    // tasks give 0 to 3; an empty slot switches nothing on.
    if (AllTasksInEachTheme.empty()) return;
    TaskNum = Random::Range(0, static_cast<int>(AllTasksInEachTheme.size()));
    if (const auto& task = AllTasksInEachTheme[static_cast<std::size_t>(TaskNum.get())]) task->SetActive(true);
}

// ---------------------------------------------------------------- minimap

void MiniMapController::LateUpdate() {
    // Runs after the frame's Update calls, so it copies where the target ended up. Only the
    // position follows; the rotation is left alone.
    if (!target) return;
    const Vector3 p = target->position();
    transform()->SetPosition({p.x, p.y + height, p.z});
}

// ---------------------------------------------------------------- start marker

void TaskTrigger::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    // The tag is tested on the touching object itself, whereas the thief car tests the root of the
    // hierarchy.
    if (!other.gameObject()->CompareTag("Player") || FailPageShowing()) return;
    SetShown(MapCanvas, true);
    Debug::LogError("CanAssignTask");
    Debug::LogError(std::to_string(TasksOn::TaskNum.get()) + "TaskNum");
    // The argument true includes inactive children, so the minimap is found even if it is switched
    // off.
    if (!minimap && MapCanvas) minimap = MapCanvas->GetComponentInChildren<MiniMapController>(true);
    if (minimap) minimap->target = other.transform()->root();
    // Switching the box off makes the marker work once. Otherwise another collider of the same
    // vehicle could schedule the briefing again.
    if (auto* box = gameObject()->GetComponent<BoxCollider>()) box->SetEnabled(false);
    Invoke(
        "TaskPopUpDelay", [this] { TaskPopUpDelay(); }, 2.5f);
}

void TaskTrigger::TaskPopUpDelay() { SetShown(TaskBg, true); }

// ---------------------------------------------------------------- briefing

void TaskPopUpHandler::Start() {
    // Controls and pause button stay hidden while the briefing is read; Okclick brings them back.
    SetMobileControls(false);
    SetShown(PauseButt, false);
    const int n = TasksOn::TaskNum;
    // A task number without a description leaves the authored text in place.
    if (TaskPopUpDescriptions && n >= 0 && n < static_cast<int>(TaskDescriptions.size()))
        TaskPopUpDescriptions->text = TaskDescriptions[static_cast<std::size_t>(n)];
}

void TaskPopUpHandler::Okclick() {
    SetShown(TimerCanvas, true);
    gameObject()->SetActive(false);
    if (Exitttt::instance) Exitttt::instance->Delay();
    SetShown(PauseButt, true);
    SetMobileControls(true);
}

// ---------------------------------------------------------------- countdown

void Timer::Start() { TextTimer = gameObject()->GetComponent<Text>(); }

void Timer::Update() {
    // Tested before the count goes down, so the frame that reaches zero still writes 00:00 and the
    // fail page follows on the next Update. While the result page shows, Once stays set and the
    // run is not failed.
    if (TimeCount <= 0 && Once) {
        if (!ResultPageShowing()) {
            Once = false;
            if (LevelComplete::obj) LevelComplete::obj->ShowLevelFail();
            if (TextTimer) TextTimer->SetEnabled(false);
            return;
        }
    }
    if (TimeCount > 0) TimeCount -= Time::deltaTime();
    if (Text* text = TextTimer.get()) {
        // The text is Format(TimeCount); it only changes once a second, so it is written out again
        // only when the whole minutes and seconds it shows do.
        if (TimeCount <= 0) {
            text->text = Format(TimeCount);
        } else {
            const Clock clock = ClockOf(TimeCount);
            // The empty text covers the first pass, when shown_ does not yet describe anything
            // written.
            if (shownText_.empty() || clock.minutes != shown_.minutes || clock.seconds != shown_.seconds) {
                shown_ = clock;
                shownText_ = Write(clock);
            }
            text->text = shownText_;
        }
    }
}

// Minutes are cut down, seconds are rounded: 125.4 gives 2 and 5, written 02:05, while 125.5 gives
// 02:06.
Timer::Clock Timer::ClockOf(float timeCount) {
    // Whole numbers the way the "00" number format writes them: nearest, halves away from zero.
    return {std::lround(std::floor(timeCount / 60.0f)), std::lround(std::fmod(timeCount, 60.0f))};
}

std::string Timer::Write(Clock clock) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld", clock.minutes, clock.seconds);
    return buffer;
}

std::string Timer::Format(float timeCount) {
    if (timeCount <= 0) return "00:00";
    return Write(ClockOf(timeCount));
}

// ---------------------------------------------------------------- thief car

void ThiefCarBlast::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    // The collider may be a part of the vehicle, so the tag is read from the root.
    Transform* root = other.transform()->root();
    if (!root || !root->gameObject()->CompareTag("Player")) return;
    SetShown(CarBlastParticle, true);
    if (CarBody)
        if (auto* renderer = CarBody->GetComponent<Renderer>()) renderer->SetMaterial(NewMaterial);
    // Leaves 2 s for the blast to be seen before the mission is completed.
    Invoke(
        "DelayMissionComplete", [this] { DelayMissionComplete(); }, 2);
}

void ThiefCarBlast::DelayMissionComplete() {
    // Completion goes through the vehicle that started last; the leaderboard is asked for even
    // when there is none.
    if (EnterExitCar::obj) EnterExitCar::obj->CompleteOnMissions();
    if (PluginManager::Instance) PluginManager::Instance->ShowLeaderboard();
}

// ---------------------------------------------------------------- mission continue

void OnlyTaskComplete::OnNextClick() {
    const int level = PlayerPrefs::GetInt(PrefKeys::LevelNo);
    // Cycles through 0 to 3: 0 becomes 1, 2 becomes 3, and 3 goes back to 0. It is stored before
    // the reload so the new scene can read it.
    PlayerPrefs::SetInt(PrefKeys::LevelNo, level <= 2 ? level + 1 : 0);
    LevelComplete::ClearLevelStatics();
    SceneManager::LoadScene(SceneManager::GetActiveScene().name);
}
