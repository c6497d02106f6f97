#pragma once
// What the player hears, synthesized (the content carries clip names and lengths, no samples) and
// played through SDL audio: an engine note that follows the driven vehicle's speed and throttle,
// tyres on a landing, a click on every tap, a jingle when the result page comes up, and the
// background music as a soft chord loop at the volume the game gives its music player.
//
// The mix is worked out between frames from the world (reading only) and handed to SDL's audio
// thread; mix() tells what is being played now, which is what tests read. With no audio device
// (CI, a virtual display) SDL's dummy driver takes the sound and nothing is heard; muted, no device
// is opened and the mix is still worked out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace engine {
class World;
}

namespace render {

struct Mix {
    bool open = false;  // a device (or the dummy driver) takes the sound
    bool muted = false;
    std::string driver;  // SDL's audio driver: "pulseaudio", "alsa", "dummy", ...
    float engineHz = 0;  // the engine note's pitch; 0 when nothing is driven
    float engineGain = 0;
    float engineLoad = 0;   // how hard the engine is pushed: the throttle's size, 0 to 1
    float musicGain = 0;    // the music player's volume times the listener's
    float tyreSeconds = 0;  // tyre noise still to play
    float jingleSeconds = 0;
    int clicks = 0;  // taps heard since the sound opened
    int landings = 0;
    int jingles = 0;
};

class Sound {
public:
    // Opens SDL audio (the dummy driver when there is no device; nothing when muted). Never fails:
    // without any driver the sound stays closed and the mix is still worked out.
    explicit Sound(bool muted);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Between frames: the engine, the music and the landings from the world; `resultShown`
    // whether the result page is on the screen (its appearance plays the jingle).
    void Update(const engine::World* world, bool resultShown, double dt);
    // A tap that pressed something.
    void Click();
    [[nodiscard]] Mix mix() const;

private:
    struct Voice;
    static void Callback(void* self, std::uint8_t* stream, int bytes);
    void Fill(float* out, int frames);

    mutable std::mutex mutex_;
    Mix mix_;
    std::uint32_t device_ = 0;
    int rate_ = 48000;
    // Synthesis state (audio thread).
    double enginePhase_ = 0, musicPhase_ = 0, clickLeft_ = 0, clickPhase_ = 0, jinglePos_ = 0;
    std::uint32_t noise_ = 22222;
    // Between frames.
    bool wasAirborne_ = false;
    double airborneFor_ = 0;
    bool resultWasShown_ = false;
};

}  // namespace render
