#pragma once
// The replay recorder: records the world poses of registered objects at every physics step and
// plays them back.
//
// Objects to record come from the recorder's authored list (taken when recording starts) and from
// ReplayMarker components, which register their object when they start. During playback ("replay
// mode") every recorded object that has a Rigidbody is made kinematic, and each physics step (the
// recorder's FixedUpdate) moves the objects through their recorded poses, blending between samples
// at fractional speeds. Leaving replay mode puts every object back where it was, with its velocity
// and body kind, when playback started.
//
// Playback moves bodies through the level's trigger volumes, and leaving it moves them back at
// once; holdsContacts() tells the game when contacts are the replay's doing, not the player's.
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"

namespace engine {

class ReplayRecorder final : public Component {
public:
    // The scene's recorder: the last one that woke.
    static Ref<ReplayRecorder> Instance;

    std::vector<Ref<GameObject>> objectsToRecord;
    float maxSeconds = 600;  // recording stops by itself at this length

    // Adds an object to record; while recording it joins from the current sample on.
    void Register(GameObject* object);

    // Drops the previous recording and records from the next physics step on.
    void StartRecording();
    void StopRecording();

    // Plays the recording. speed: samples per physics step (0 means normal speed, 1);
    // playImmediately false enters replay mode paused at the first pose shown (Resume starts it);
    // backwards plays from the end to the start; exitAtEnd leaves replay mode one step after the last
    // pose is shown, otherwise playback holds the last pose, paused, until ExitReplayMode. A recording in
    // progress is stopped first; with nothing recorded nothing happens.
    void Play(float speed, bool playImmediately, bool backwards, bool exitAtEnd);
    void Pause();
    void Resume();
    void ExitReplayMode();

    [[nodiscard]] bool isRecording() const { return recording_; }
    [[nodiscard]] bool isReplaying() const { return replaying_; }
    [[nodiscard]] bool isPaused() const { return paused_; }
    [[nodiscard]] int recordedSamples() const { return samples_; }
    [[nodiscard]] float recordedSeconds() const;
    // The sample playback shows (fractional between two samples); meaningful while replaying.
    [[nodiscard]] float playbackCursor() const { return cursor_; }
    // True while replaying and for the physics step after replay mode was left, whose contacts
    // still come from the objects being put back.
    [[nodiscard]] bool holdsContacts() const { return replaying_ || settleSteps_ > 0; }

    void Awake() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    struct Pose {
        Vector3 position;
        Quaternion rotation;
    };
    struct Track {
        Ref<GameObject> object;
        int firstSample = 0;
        std::vector<Pose> poses;
        // Live state saved when playback started.
        Pose saved;
        bool hadBody = false, wasKinematic = false;
        Vector3 velocity, angularVelocity;
    };
    Track* FindTrack(const GameObject* object);
    void AddTrack(GameObject* object);
    void Sample();
    void ShowAt(float cursor);

    std::vector<Track> tracks_;
    std::vector<Ref<GameObject>> registered_;
    int samples_ = 0;
    bool recording_ = false, replaying_ = false, paused_ = false;
    bool backwards_ = false, exitAtEnd_ = false, ending_ = false;
    float speed_ = 1, cursor_ = 0;
    int settleSteps_ = 0;
};

// Marks its object for recording; registers it with ReplayRecorder::Instance when it starts.
class ReplayMarker final : public Component {
public:
    void Start() override;
};

}  // namespace engine
