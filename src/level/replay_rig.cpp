/*
 * Runs the replay as a coroutine over the result page while a follower keeps the camera in step
 * with the recorder. FollowRecorder compares the recorder's state with that of its last call: it
 * logs view changes while recording, saves the live view when playback begins, shows logged views
 * during it and puts the saved one back afterwards. ShowReplay starts the sequence; its normal
 * end, an empty recording and LeaveReplay all finish in RestorePage.
 */
#include "level/replay_rig.h"

#include "menus/camera_behaviours.h"
#include "platform/replay.h"

using namespace engine;

namespace {

void ScaleTo(const Ref<GameObject>& object, float s) {
    if (object) object->transform()->SetLocalScale({s, s, s});
}

}  // namespace

void showReplay::Start() {
    obj = this;
    ScaleTo(loadingPage, 0);
    if (skipButton) skipButton->SetActive(false);
}

bool showReplay::HoldsLevelRules() { return ReplayRecorder::Instance && ReplayRecorder::Instance->holdsContacts(); }

// The sample number is left out of the comparison: it differs from step to step and would log an
// entry for every sample instead of one per change.
bool showReplay::CameraView::SameView(const CameraView& o) const {
    return mode == o.mode && switchCount == o.switchCount && distance == o.distance && anchorPosition == o.anchorPosition &&
           anchorRotation == o.anchorRotation;
}

showReplay::CameraView showReplay::LiveView() {
    CameraView v;
    if (CameraRig* rig = CameraRig::Instance.get()) {
        v.mode = rig->cameraMode;
        v.switchCount = rig->cameraSwitchCount;
        v.distance = rig->TPSDistance;
    }
    if (stopChildRotation* anchor = stopChildRotation::obj.get()) {
        v.anchorPosition = anchor->position;
        v.anchorRotation = anchor->rotation;
    }
    return v;
}

void showReplay::ShowView(const CameraView& v) {
    if (CameraRig* rig = CameraRig::Instance.get()) {
        rig->cameraMode = v.mode;
        rig->cameraSwitchCount = v.switchCount;
        rig->TPSDistance = v.distance;
    }
    if (stopChildRotation* anchor = stopChildRotation::obj.get()) {
        anchor->position = v.anchorPosition;
        anchor->rotation = v.anchorRotation;
    }
}

void showReplay::FollowRecorder() {
    ReplayRecorder* recorder = ReplayRecorder::Instance.get();
    const bool recording = recorder && recorder->isRecording();
    const bool replaying = recorder && recorder->isReplaying();
    if (recording) {
        // Only the first call of a new recording clears the log, so the last run's views stay
        // available for repeated replays until then.
        if (!wasRecording_) views_.clear();
        CameraView v = LiveView();
        v.sample = recorder->recordedSamples();
        if (views_.empty() || !views_.back().SameView(v)) views_.push_back(v);
    }
    // Must come before ShowView below: once a recorded view is on the rig, the live one can no
    // longer be read from it.
    if (replaying && !wasReplaying_) liveView_ = LiveView();
    if (replaying && !views_.empty()) {
        // The last change at or before the shown sample.
        const float cursor = recorder->playbackCursor();
        // With entries at samples 0, 120 and 300, a cursor of 150.5 stops at 300 and shows the
        // entry for 120; a cursor before the first entry shows the first. The early stop relies on
        // ascending sample order.
        const CameraView* shown = &views_.front();
        for (const CameraView& v : views_) {
            if (static_cast<float>(v.sample) > cursor) break;
            shown = &v;
        }
        ShowView(*shown);
    }
    if (!replaying && wasReplaying_) ShowView(liveView_);
    wasRecording_ = recording;
    wasReplaying_ = replaying;
}

// Samples are taken in the physics steps; the view is applied again after the frame's movement so
// that nothing else's LateUpdate leaves the rig in a live mode while the replay shows.
void showReplay::FixedUpdate() { FollowRecorder(); }
void showReplay::LateUpdate() { FollowRecorder(); }

void showReplay::StartRecording() {
    if (ReplayRecorder::Instance) ReplayRecorder::Instance->StartRecording();
}

void showReplay::StopRecording() {
    if (ReplayRecorder::Instance) ReplayRecorder::Instance->StopRecording();
}

void showReplay::ShowReplay() {
    if (sequence_) StopCoroutine(sequence_);
    sequence_ = StartCoroutine(ReplayWithDelay());
}

bool showReplay::isReplaying() const { return ReplayRecorder::Instance && ReplayRecorder::Instance->isReplaying(); }

Coroutine showReplay::ReplayWithDelay() {
    ScaleTo(loadingPage, 1);
    ScaleTo(LCPage, 0);
    if (skipButton) skipButton->SetActive(true);
    co_await WaitForSeconds{1};
    ScaleTo(loadingPage, 0);
    ReplayRecorder* recorder = ReplayRecorder::Instance.get();
    if (!recorder || recorder->recordedSamples() == 0) {
        // Nothing to show: straight back to the page rather than leaving it invisible.
        RestorePage();
        co_return;
    }
    recorder->Play(0, true, false, true);
    // The page stays away while the drive plays and returns when it has ended.
    co_await WaitUntil{[] { return !ReplayRecorder::Instance || !ReplayRecorder::Instance->isReplaying(); }};
    RestorePage();
}

void showReplay::LeaveReplay() {
    // The sequence is stopped first, or its wait would notice the playback ending and restore the
    // page a second time. The camera is not touched here: FollowRecorder puts the live view back
    // on its next call after isReplaying() turns false.
    if (sequence_) StopCoroutine(sequence_);
    sequence_ = 0;
    ScaleTo(loadingPage, 0);
    if (ReplayRecorder::Instance && ReplayRecorder::Instance->isReplaying()) ReplayRecorder::Instance->ExitReplayMode();
    RestorePage();
}

void showReplay::RestorePage() {
    sequence_ = 0;
    ScaleTo(LCPage, 1);
    if (skipButton) skipButton->SetActive(false);
}
