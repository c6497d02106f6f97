#include "level/replay_rig.h"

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
}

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
    if (sequence_) StopCoroutine(sequence_);
    sequence_ = 0;
    ScaleTo(loadingPage, 0);
    if (ReplayRecorder::Instance && ReplayRecorder::Instance->isReplaying()) ReplayRecorder::Instance->ExitReplayMode();
    RestorePage();
}

void showReplay::RestorePage() {
    sequence_ = 0;
    ScaleTo(LCPage, 1);
}
