#pragma once
// A scene's background music and up to four further clips other behaviours start and stop by
// number. The players are created when it starts; a clip that was not set gets no player, and
// playing or stopping it does nothing.
#include <memory>

#include "platform/audio.h"
#include "platform/object.h"
#include "platform/ref.h"

class RPlayer : public engine::Component {
public:
    inline static engine::Ref<RPlayer> Instance;

    std::shared_ptr<engine::AudioClip> music;
    float musicvolume = 1;
    bool MusicLoop = true;
    bool MusicPlayDefault = true;
    std::shared_ptr<engine::AudioClip> ParallelClip1, ParallelClip2, ParallelClip3, ParallelClip4;
    bool clip1loop = false, clip2loop = false, clip3loop = false, clip4loop = false;

    engine::Ref<engine::AudioSource> musicsource;
    engine::Ref<engine::AudioSource> clip1source, clip2source, clip3source, clip4source;

    void Start() override;

    void PlayMusic();
    void StopMusic();
    void PlayClip1();
    void PlayClip2();
    void PlayClip3();
    void PlayClip4();
    void StopClip1();
    void StopClip2();
    void StopClip3();
    void StopClip4();

private:
    static void PlayOn(const engine::Ref<engine::AudioSource>& source, const std::shared_ptr<engine::AudioClip>& clip);
    static void StopOn(const engine::Ref<engine::AudioSource>& source);
};
