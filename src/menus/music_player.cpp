/*
 * Start builds the audio sources on this object, one for the music and one per clip that is set;
 * the numbered methods then go through PlayOn and StopOn, which ignore an empty source.
 */
#include "menus/music_player.h"

using namespace engine;

void RPlayer::Start() {
    Instance = this;
    auto* source = gameObject()->AddComponent<AudioSource>();
    source->volume = musicvolume;
    source->clip = music;
    source->loop = MusicLoop;
    musicsource = source;
    if (MusicPlayDefault) source->Play();

    // The three arrays are matched by index, so their order must stay the same.
    const std::shared_ptr<AudioClip>* clips[] = {&ParallelClip1, &ParallelClip2, &ParallelClip3, &ParallelClip4};
    const bool loops[] = {clip1loop, clip2loop, clip3loop, clip4loop};
    Ref<AudioSource>* sources[] = {&clip1source, &clip2source, &clip3source, &clip4source};
    for (int i = 0; i < 4; ++i) {
        if (!*clips[i]) continue;
        auto* player = gameObject()->AddComponent<AudioSource>();
        player->loop = loops[i];
        *sources[i] = player;
    }
}

void RPlayer::PlayOn(const Ref<AudioSource>& source, const std::shared_ptr<AudioClip>& clip) {
    if (!source) return;
    // Start gives these sources no clip. Assigning it at each play also picks up a clip replaced
    // since the last one.
    source->clip = clip;
    source->Play();
}

void RPlayer::StopOn(const Ref<AudioSource>& source) {
    if (source) source->Stop();
}

// Plays the clip assigned in Start; changing the music field later does not reach the source.
void RPlayer::PlayMusic() {
    if (musicsource) musicsource->Play();
}
void RPlayer::StopMusic() { StopOn(musicsource); }
void RPlayer::PlayClip1() { PlayOn(clip1source, ParallelClip1); }
void RPlayer::PlayClip2() { PlayOn(clip2source, ParallelClip2); }
void RPlayer::PlayClip3() { PlayOn(clip3source, ParallelClip3); }
void RPlayer::PlayClip4() { PlayOn(clip4source, ParallelClip4); }
void RPlayer::StopClip1() { StopOn(clip1source); }
void RPlayer::StopClip2() { StopOn(clip2source); }
void RPlayer::StopClip3() { StopOn(clip3source); }
void RPlayer::StopClip4() { StopOn(clip4source); }
