#pragma once
// Replay of the last recorded drive from the result page. The result page vanishes by scale (it
// stays active), a loading screen shows for a second, then the recording plays once at normal
// speed. When the recording ends, or the player skips it (LeaveReplay), the page comes back.
//
// The recorder moves only bodies; the camera views of the run (the rig's mode and follow distance,
// the side-view anchor) are recorded here beside it and shown again in step with the playback,
// because the camera zones that set them do not react while a replay plays.
#include <cstdint>
#include <vector>

#include "platform/camera_rig.h"
#include "platform/math.h"

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"

class showReplay : public engine::Component {
public:
    // The instance that started last.
    inline static engine::Ref<showReplay> obj;

    engine::Ref<engine::GameObject> loadingPage;  // shown for one second before the replay
    engine::Ref<engine::GameObject> LCPage;       // the result page
    engine::Ref<engine::GameObject> skipButton;   // leaves the replay; shown only while one runs

    void Start() override;
    void FixedUpdate() override;
    void LateUpdate() override;

    // True while a replay moves the level's bodies (and for the step that puts them back): the
    // level's contact rules do nothing then, so a replay pays, cuts and fails nothing again.
    [[nodiscard]] static bool HoldsLevelRules();

    void StartRecording();
    void StopRecording();
    // Starts ReplayWithDelay.
    void ShowReplay();
    // Ends a running replay at once and brings the result page back.
    void LeaveReplay();

    [[nodiscard]] bool isReplaying() const;

private:
    struct CameraView {
        int sample = 0;  // the recorder's sample from which this view holds
        engine::CameraMode mode = engine::CameraMode::ThirdPerson;
        int switchCount = 0;
        float distance = 6;
        engine::Vector3 anchorPosition;
        engine::Quaternion anchorRotation;
        [[nodiscard]] bool SameView(const CameraView& o) const;
    };
    [[nodiscard]] static CameraView LiveView();
    static void ShowView(const CameraView& view);
    void FollowRecorder();

    engine::Coroutine ReplayWithDelay();
    void RestorePage();
    std::uint64_t sequence_ = 0;
    std::vector<CameraView> views_;  // the recorded run's camera, one entry per change
    CameraView liveView_;            // the camera as it was when the replay began
    bool wasRecording_ = false, wasReplaying_ = false;
};
