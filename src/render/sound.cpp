#include "render/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/audio.h"
#include "platform/camera_rig.h"
#include "platform/vehicle.h"
#include "runtime/world.h"

namespace render {
namespace {

constexpr double kTau = 6.283185307179586;
constexpr float kTyreSeconds = 0.6f;
constexpr float kJingleSeconds = 1.6f;
constexpr double kClickSeconds = 0.04;
// The jingle: a rising major arpeggio, a note each fifth of the way.
constexpr double kJingleNotes[] = {523.25, 659.25, 783.99, 1046.5, 1318.5};

// Whether the machine has somewhere for sound to go: a sound server (PulseAudio, PipeWire) or a
// sound card. Asked before SDL looks, because SDL's ALSA driver prints its failures to standard
// error when there is no card.
bool AudioOutputPresent() {
    std::error_code ec;
    if (std::getenv("PULSE_SERVER")) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (std::filesystem::exists(std::filesystem::path(runtime) / socket, ec)) return true;
    // /proc/asound/cards lists one line per card starting with its number, or " --- no soundcards ---".
    std::ifstream cards("/proc/asound/cards");
    for (std::string line; std::getline(cards, line);)
        if (const auto at = line.find_first_not_of(' ');
            at != std::string::npos && std::isdigit(static_cast<unsigned char>(line[at])))
            return true;
    return false;
}

// Opens the default device, or SDL's dummy driver when there is none. A driver named in
// SDL_AUDIODRIVER is SDL's to use.
bool StartAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    if (!std::getenv("SDL_AUDIODRIVER") && !AudioOutputPresent()) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

Sound::Sound(bool muted) {
    mix_.muted = muted;
    // Muted, no device is opened: the mix is worked out on the game's clock.
    if (muted || !StartAudio()) return;
    SDL_AudioSpec want{}, have{};
    want.freq = rate_;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &Sound::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        // A driver without a device: the dummy one takes the sound instead.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return;
    }
    rate_ = have.freq > 0 ? have.freq : rate_;
    mix_.open = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    mix_.driver = driver ? driver : "";
    SDL_PauseAudioDevice(device_, 0);
}

Sound::~Sound() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void Sound::Update(const engine::World* world, bool resultShown, double dt) {
    float hz = 0, gain = 0, load = 0, music = 0;
    bool landed = false;
    if (world) {
        const float listener = engine::AudioListener::volume();
        // The driven vehicle: the rig follows it.
        const engine::CameraRig* rig = engine::CameraRig::Instance.get();
        const engine::VehicleController* car = rig ? rig->playerCar.get() : nullptr;
        if (car && car->gameObject()->activeInHierarchy()) {
            // The engine's firing note follows its revolutions (four cylinders: two firings a
            // turn), at the volume of its "Engine Sound" player while that plays.
            const float rpm = std::max(600.0f, car->engineRPM());
            // Under throttle the engine is louder and its note a little higher than it coasts at
            // the same revolutions.
            load = std::min(1.0f, std::abs(car->throttle()));
            hz = std::clamp(rpm / 30.0f * (1 + 0.06f * load), 20.0f, 400.0f);
            float playerVolume = 0;
            if (const engine::GameObject* sources = car->audioSources())
                for (const engine::Transform* t : const_cast<engine::GameObject*>(sources)->transform()->children())
                    if (const auto* s = t->gameObject()->GetComponent<engine::AudioSource>(); s && s->isPlaying() && !s->mute)
                        playerVolume = std::max(playerVolume, s->volume);
            gain = listener * (0.16f + 0.14f * load) * playerVolume;
            const bool airborne = car->groundedWheels() == 0;
            if (airborne) airborneFor_ += dt;
            if (!airborne && wasAirborne_ && airborneFor_ > 0.3) landed = true;
            if (!airborne) airborneFor_ = 0;
            wasAirborne_ = airborne;
        } else {
            wasAirborne_ = false;
            airborneFor_ = 0;
        }
        // The music: the loudest looped player that is playing (the music player's loop).
        for (engine::GameObject* o : world->AllObjects()) {
            const auto* source = o->GetComponent<engine::AudioSource>();
            if (!source || !source->loop || source->mute || !source->isPlaying()) continue;
            if (o->transform()->parent() && o->transform()->parent()->gameObject()->name() == "All Audio Sources") continue;
            music = std::max(music, source->volume * listener);
        }
    }
    std::lock_guard lock(mutex_);
    mix_.engineHz = hz;
    mix_.engineGain = gain;
    mix_.engineLoad = load;
    mix_.musicGain = music;
    if (landed) {
        mix_.tyreSeconds = kTyreSeconds;
        ++mix_.landings;
    }
    if (resultShown && !resultWasShown_) {
        mix_.jingleSeconds = kJingleSeconds;
        jinglePos_ = 0;
        ++mix_.jingles;
    }
    resultWasShown_ = resultShown;
    // Without a device the mix runs on the game's clock.
    if (!mix_.open) {
        mix_.tyreSeconds = std::max(0.0f, mix_.tyreSeconds - static_cast<float>(dt));
        mix_.jingleSeconds = std::max(0.0f, mix_.jingleSeconds - static_cast<float>(dt));
    }
}

void Sound::Click() {
    std::lock_guard lock(mutex_);
    ++mix_.clicks;
    clickLeft_ = kClickSeconds;
    clickPhase_ = 0;
}

Mix Sound::mix() const {
    std::lock_guard lock(mutex_);
    return mix_;
}

void Sound::Callback(void* self, std::uint8_t* stream, int bytes) {
    static_cast<Sound*>(self)->Fill(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
}

void Sound::Fill(float* out, int frames) {
    std::lock_guard lock(mutex_);
    const double step = 1.0 / rate_;
    for (int i = 0; i < frames; ++i) {
        double v = 0;
        if (mix_.engineGain > 0 && mix_.engineHz > 0) {
            // A buzzy engine: a fundamental with its second and third harmonics, the third
            // stronger under load.
            enginePhase_ = std::fmod(enginePhase_ + kTau * mix_.engineHz * step, kTau);
            v += mix_.engineGain * (0.6 * std::sin(enginePhase_) + 0.3 * std::sin(2 * enginePhase_) +
                                    (0.1 + 0.15 * mix_.engineLoad) * std::sin(3 * enginePhase_));
        }
        if (mix_.musicGain > 0) {
            // A soft A-minor chord breathing once every two seconds.
            musicPhase_ += step;
            const double swell = 0.6 + 0.4 * std::sin(kTau * musicPhase_ / 2);
            double chord = 0;
            for (double f : {220.0, 261.63, 329.63}) chord += std::sin(kTau * f * musicPhase_);
            v += mix_.musicGain * 0.05 * swell * chord;
        }
        if (mix_.tyreSeconds > 0) {
            noise_ = noise_ * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise_ >> 8) / 8388608.0 - 1.0;
            v += 0.25 * (mix_.tyreSeconds / kTyreSeconds) * white;
            mix_.tyreSeconds = std::max(0.0f, mix_.tyreSeconds - static_cast<float>(step));
        }
        if (clickLeft_ > 0) {
            clickPhase_ += step;
            v += 0.3 * std::sin(kTau * 1800 * clickPhase_) * (clickLeft_ / kClickSeconds);
            clickLeft_ -= step;
        }
        if (mix_.jingleSeconds > 0) {
            const double note =
                kJingleNotes[std::min<std::size_t>(4, static_cast<std::size_t>(jinglePos_ / (kJingleSeconds / 5)))];
            v += 0.18 * std::sin(kTau * note * jinglePos_) * (mix_.jingleSeconds / kJingleSeconds);
            jinglePos_ += step;
            mix_.jingleSeconds = std::max(0.0f, mix_.jingleSeconds - static_cast<float>(step));
        }
        out[i] = mix_.muted ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
}

}  // namespace render
