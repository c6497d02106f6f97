#pragma once
// Mission mode ("GRGame_TaskMode"): each theme's task set picks one task; a task is a start
// marker, a briefing popup, a 61-second countdown and a thief to catch, on foot or in a car.
// Catching him opens the result page; running out of time opens the fail page.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/run_static.h"
#include "platform/ui.h"

// A theme's task set: shows one of its tasks at random when it starts.
class TasksOn : public engine::Component {
public:
    // The task picked last; also selects the briefing text.
    static engine::RunStatic<int> TaskNum;
    std::vector<engine::Ref<engine::GameObject>> AllTasksInEachTheme;  // all hidden at first

    void Start() override;
};

// The minimap overlay's camera: keeps itself above the transform it follows.
class MiniMapController : public engine::Component {
public:
    engine::Ref<engine::Transform> target;
    float height = 80;

    void LateUpdate() override;
};

// A task's start marker: the player's vehicle driving in arms the briefing, once per level.
class TaskTrigger : public engine::Component {
public:
    engine::Ref<engine::GameObject> MapCanvas;  // the minimap overlay
    engine::Ref<engine::GameObject> TaskBg;     // the briefing popup
    // The overlay's controller; looked for under MapCanvas when empty.
    engine::Ref<MiniMapController> minimap;

    void OnTriggerEnter(engine::Collider& other) override;
    void TaskPopUpDelay();  // shows the briefing
};

// The briefing popup.
class TaskPopUpHandler : public engine::Component {
public:
    static constexpr std::array<const char*, 5> DefaultDescriptions = {
        "The thief has escaped with a car! Catch him before he gets away with it.",
        "The thief has planned a robbery, catch him before time up.",
        "There is the threat given by the robbers that the cash will be robbed. Complete the task before time ends.",
        "There is a box full of armed weapons being robbed by the thief from your street. Catch him before he runs away.",
        " We have received a red alert that the diamonds are being robbed. Chase him before the task fails.",
    };

    engine::Ref<engine::GameObject> TimerCanvas;  // the countdown overlay
    engine::Ref<engine::GameObject> PauseButt;    // the in-level pause button
    engine::Ref<engine::Text> TaskPopUpDescriptions;
    std::array<std::string, 5> TaskDescriptions{DefaultDescriptions[0], DefaultDescriptions[1], DefaultDescriptions[2],
                                                DefaultDescriptions[3], DefaultDescriptions[4]};

    void Start() override;
    // The popup's OK button: the countdown starts and the driving controls come back.
    void Okclick();
};

// The countdown text, inside the countdown overlay; counts only while shown.
class Timer : public engine::Component {
public:
    float TimeCount = 61;
    bool Once = true;                     // the time-out has not fired yet
    engine::Ref<engine::Text> TextTimer;  // the text on this object, taken at start

    void Start() override;
    void Update() override;
    // minutes ":" seconds, each the nearest whole number with at least two digits; 00:00 once
    // the time is up.
    static std::string Format(float timeCount);

private:
    struct Clock {
        long minutes = 0, seconds = 0;
    };
    static Clock ClockOf(float timeCount);  // for a time left above 0
    static std::string Write(Clock clock);
    // The text last written for the time left above 0, and what it shows.
    Clock shown_;
    std::string shownText_;
};

// The thief's car: the player's vehicle ramming it wrecks it and completes the mission 2 s later.
class ThiefCarBlast : public engine::Component {
public:
    engine::Ref<engine::GameObject> CarBlastParticle;  // hidden until the catch
    engine::Ref<engine::GameObject> CarBody;           // the body mesh
    std::shared_ptr<engine::Material> NewMaterial;     // the wrecked look

    void OnTriggerEnter(engine::Collider& other) override;
    void DelayMissionComplete();
};

// The result page's continue button in mission mode: the next theme (0, 1, 2, 3, 0 ...).
class OnlyTaskComplete : public engine::Component {
public:
    void OnNextClick();
};
