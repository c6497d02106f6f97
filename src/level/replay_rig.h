#pragma once
// Replay of the last recorded drive from the result page. The result page vanishes by scale (it
// stays active), a loading screen shows for a second, then the recording plays once at normal
// speed. When the recording ends, or the player skips it (LeaveReplay), the page comes back.
#include <cstdint>

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"

class showReplay : public engine::Component {
public:
    // The instance that started last.
    inline static engine::Ref<showReplay> obj;

    engine::Ref<engine::GameObject> loadingPage;  // shown for one second before the replay
    engine::Ref<engine::GameObject> LCPage;       // the result page

    void Start() override;

    void StartRecording();
    void StopRecording();
    // Starts ReplayWithDelay.
    void ShowReplay();
    // Ends a running replay at once and brings the result page back.
    void LeaveReplay();

    [[nodiscard]] bool isReplaying() const;

private:
    engine::Coroutine ReplayWithDelay();
    void RestorePage();
    std::uint64_t sequence_ = 0;
};
