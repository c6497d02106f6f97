// The replay recorder: pose samples per physics step, played back through the transforms.
#include "platform/replay.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/time.h"

namespace engine {

Ref<ReplayRecorder> ReplayRecorder::Instance;

void ReplayRecorder::Awake() { Instance = this; }

// Leaving the replay puts the objects back and frees their bodies, which would otherwise stay
// kinematic.
void ReplayRecorder::OnDestroy() {
    if (replaying_) ExitReplayMode();
}

float ReplayRecorder::recordedSeconds() const { return static_cast<float>(samples_) * Time::fixedDeltaTime(); }

ReplayRecorder::Track* ReplayRecorder::FindTrack(const GameObject* object) {
    for (Track& t : tracks_)
        if (t.object.get() == object) return &t;
    return nullptr;
}

void ReplayRecorder::AddTrack(GameObject* object) {
    if (!object || FindTrack(object)) return;
    Track t;
    t.object = object;
    // The track's first pose belongs to this sample: an object joining at sample 120 keeps sample
    // 125 at index 5.
    t.firstSample = samples_;
    tracks_.push_back(std::move(t));
}

void ReplayRecorder::Register(GameObject* object) {
    if (!object) return;
    // This list outlives the tracks, which StartRecording clears, so a registered object is taken
    // into later recordings too.
    if (std::find(registered_.begin(), registered_.end(), Ref<GameObject>(object)) == registered_.end())
        registered_.emplace_back(object);
    if (recording_) AddTrack(object);
}

void ReplayRecorder::StartRecording() {
    // The tracks hold the poses and body states to restore after a replay; clearing them now would
    // lose those.
    if (replaying_) {
        Debug::LogWarning("Replay: cannot record while a replay is playing");
        return;
    }
    tracks_.clear();
    samples_ = 0;
    for (auto& o : objectsToRecord) AddTrack(o.get());
    for (auto& o : registered_) AddTrack(o.get());
    recording_ = true;
}

void ReplayRecorder::StopRecording() { recording_ = false; }

void ReplayRecorder::Sample() {
    for (Track& t : tracks_) {
        // An object gone before its first pose keeps an empty track, which playback skips.
        if (GameObject* o = t.object.get()) t.poses.push_back({o->transform()->position(), o->transform()->rotation()});
        else if (!t.poses.empty()) t.poses.push_back(t.poses.back());  // gone: keep the samples aligned
    }
    ++samples_;
    // At 0.02 s per step, 10 seconds are reached after 500 samples. What was recorded stays
    // playable.
    if (recordedSeconds() >= maxSeconds) {
        Debug::LogWarning("Replay: recording reached its maximum length and stopped");
        recording_ = false;
    }
}

void ReplayRecorder::Play(float speed, bool playImmediately, bool backwards, bool exitAtEnd) {
    if (recording_) StopRecording();
    // A running replay must end first, or the poses saved below would be replayed ones instead of
    // the objects' own.
    if (replaying_) ExitReplayMode();
    if (samples_ == 0) {
        Debug::LogWarning("Replay: nothing recorded to play");
        return;
    }
    // Zero, negative, infinite and NaN speeds all fall back to 1; direction comes from the
    // backwards flag alone.
    speed_ = speed > 0 && std::isfinite(speed) ? speed : 1;
    backwards_ = backwards;
    exitAtEnd_ = exitAtEnd;
    for (Track& t : tracks_) {
        GameObject* o = t.object.get();
        if (!o || t.poses.empty()) continue;
        t.saved = {o->transform()->position(), o->transform()->rotation()};
        Rigidbody* rb = o->GetComponent<Rigidbody>();
        t.hadBody = rb != nullptr;
        if (rb) {
            t.wasKinematic = rb->isKinematic;
            t.velocity = rb->velocity();
            t.angularVelocity = rb->angularVelocity();
            // Kinematic for the length of the replay, so that simulation does not move the body
            // away from the poses shown. The velocities are read before the switch.
            rb->isKinematic = true;
        }
    }
    replaying_ = true;
    ending_ = false;
    paused_ = !playImmediately;
    cursor_ = backwards ? static_cast<float>(samples_ - 1) : 0;
    ShowAt(cursor_);
}

void ReplayRecorder::Pause() {
    if (replaying_) paused_ = true;
}

void ReplayRecorder::Resume() {
    if (replaying_) paused_ = false;
}

void ReplayRecorder::ExitReplayMode() {
    if (!replaying_) return;
    replaying_ = paused_ = ending_ = false;
    // Counted down by the next two FixedUpdates: the physics step after the second of them is
    // the first whose contacts no longer come from the objects put back here.
    settleSteps_ = 2;
    for (Track& t : tracks_) {
        GameObject* o = t.object.get();
        if (!o || t.poses.empty()) continue;
        o->transform()->SetPositionAndRotation(t.saved.position, t.saved.rotation);
        // A body added during the replay has no saved state and is left as it is.
        if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb && t.hadBody) {
            rb->isKinematic = t.wasKinematic;
            rb->SetVelocity(t.velocity);
            rb->SetAngularVelocity(t.angularVelocity);
        }
    }
}

void ReplayRecorder::ShowAt(float cursor) {
    const int last = samples_ - 1;
    // A cursor of 2.25 blends samples 2 and 3 with a weight of 0.25; on the last sample both
    // indices are the same.
    const int i0 = std::clamp(static_cast<int>(std::floor(cursor)), 0, last);
    const int i1 = std::min(i0 + 1, last);
    const float f = std::clamp(cursor - static_cast<float>(i0), 0.0f, 1.0f);
    for (Track& t : tracks_) {
        GameObject* o = t.object.get();
        if (!o || t.poses.empty()) continue;
        auto at = [&](int sample) {
            // Outside its own samples a track shows its nearest end: one that joined at sample 120
            // shows its first pose for sample 50.
            const int k = std::clamp(sample - t.firstSample, 0, static_cast<int>(t.poses.size()) - 1);
            return t.poses[static_cast<std::size_t>(k)];
        };
        const Pose a = at(i0);
        if (f == 0 || i1 == i0) {  // exactly on a sample: its recorded pose, bit for bit
            o->transform()->SetPositionAndRotation(a.position, a.rotation);
            continue;
        }
        const Pose b = at(i1);
        o->transform()->SetPositionAndRotation(Vector3::Lerp(a.position, b.position, f),
                                               Quaternion::Slerp(a.rotation, b.rotation, f));
    }
}

void ReplayRecorder::FixedUpdate() {
    // Counted before the early returns, so it runs down while recording or paused as well.
    if (settleSteps_ > 0) --settleSteps_;
    if (recording_) {
        Sample();
        return;
    }
    if (!replaying_ || paused_) return;
    if (ending_) {  // the last pose has been shown for one step
        ExitReplayMode();
        return;
    }
    const float end = static_cast<float>(samples_ - 1);
    // The cursor counts samples: speed 1 moves one per fixed step, and 0.5 shows a blended pose on
    // every other step.
    cursor_ += backwards_ ? -speed_ : speed_;
    const bool done = backwards_ ? cursor_ <= 0 : cursor_ >= end;
    // With 101 samples the end is 100, so a cursor going from 99.5 to 100.5 still shows exactly
    // the last sample.
    cursor_ = std::clamp(cursor_, 0.0f, end);
    ShowAt(cursor_);
    if (!done) return;
    // The exit waits for the next FixedUpdate, so a physics step runs with the final pose.
    // Otherwise the replay stays paused on that pose, and Resume only reaches the end again.
    if (exitAtEnd_) ending_ = true;
    else paused_ = true;
}

void ReplayMarker::Start() {
    // The recorder sets Instance in its Awake, which must have run before this.
    if (ReplayRecorder* r = ReplayRecorder::Instance.get()) r->Register(gameObject());
    else Debug::LogWarning("Replay: '" + name() + "' has a replay marker but the scene has no recorder");
}

}  // namespace engine
