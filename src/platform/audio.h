#pragma once
// Audio state: a global listener volume and players with a clip, volume and loop flag.
// Headless nothing is heard; a player counts as playing from Play() until Stop() or, without
// loop, until its clip's length has passed.
#include <memory>
#include <string>

#include "platform/object.h"

namespace engine {

class AudioClip {
public:
    AudioClip(std::string clipName, float seconds) : name(std::move(clipName)), length(seconds) {}
    std::string name;
    float length;
};

class AudioListener {
public:
    static float volume();
    static void SetVolume(float v);
};

class AudioSource final : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;
    void Awake() override;
    void Play();
    void Stop();
    void PlayOneShot(std::shared_ptr<AudioClip> oneShot);
    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] int playCount() const { return plays_; }  // how often Play was called
    [[nodiscard]] const std::string& lastOneShot() const { return lastOneShot_; }
    void OnDisable() override { playing_ = false; }

private:
    bool playing_ = false;
    double startedAt_ = 0;
    int plays_ = 0;
    std::string lastOneShot_;
};

}  // namespace engine
