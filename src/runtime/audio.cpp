/*
 * Tracks playback as bookkeeping against the world's unscaled clock: Play stamps a start time, and
 * isPlaying compares the time since then with the clip's length.
 */
#include "platform/audio.h"
#include "platform/time.h"
#include "runtime/world.h"

namespace engine {
namespace {
float g_listenerVolume = 1;
}

float AudioListener::volume() { return g_listenerVolume; }
void AudioListener::SetVolume(float v) { g_listenerVolume = v < 0 ? 0 : (v > 1 ? 1 : v); }

void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    playing_ = true;
    startedAt_ = World::Current() ? World::Current()->unscaledTime : 0;
    ++plays_;
}

void AudioSource::Stop() { playing_ = false; }

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> oneShot) {
    if (oneShot) lastOneShot_ = oneShot->name;
}

bool AudioSource::isPlaying() const {
    if (!playing_ || !isActiveAndEnabled()) return false;
    if (loop || !clip) return true;
    World* w = World::Current();
    // A 3 second clip at pitch 1.5 counts as playing for 2 seconds; a pitch of zero or below uses
    // the plain length.
    return !w || w->unscaledTime - startedAt_ < clip->length * (pitch > 0 ? 1.0 / pitch : 1.0);
}

}  // namespace engine
