// The level's background music player and its parallel clips.
#include "level/result_page_test.h"
#include "menus/music_player.h"

namespace {

using namespace engine;
using namespace result_test;
using level_test::Named;

// Lets each test choose between the level's own music and a player whose fields it fills in
// itself.
class MissionMusicTest : public ResultTest {
protected:
    // The callback is captured by value because the layout holds on to it until the scene is
    // built. It fills in the fields after AddComponent returns, so the player has to read them
    // later than that. The player is then looked up by name in the opened scene.
    RPlayer* OpenWith(std::function<void(RPlayer&)> author) {
        level_test::LevelLayout layout;
        layout.extra = [author] {
            auto* player = GameObject::Create("Jukebox")->AddComponent<RPlayer>();
            author(*player);
        };
        Open("GRGame_TaskMode", layout, true);
        return Named("Jukebox")->GetComponent<RPlayer>();
    }
};

TEST_F(MissionMusicTest, LevelMusicPlaysFromTheStartAndStopsWithTheResultPage) {
    Open("GRGame", {}, true);
    auto* music = Named("BGMusic")->GetComponent<RPlayer>();
    ASSERT_TRUE(music->musicsource);
    EXPECT_TRUE(music->musicsource->isPlaying());
    EXPECT_TRUE(music->musicsource->loop);
    EXPECT_EQ(music->musicsource->clip->name, "Level theme");
    EXPECT_FALSE(music->clip1source);
    Page()->ShowLCPage();
    EXPECT_FALSE(music->musicsource->isPlaying());
}

TEST_F(MissionMusicTest, SilentUntilAskedAndOnlySetClipsGetPlayers) {
    RPlayer* player = OpenWith([](RPlayer& p) {
        p.music = std::make_shared<AudioClip>("Theme", 60.0f);
        p.musicvolume = 0.4f;
        p.MusicLoop = false;
        p.MusicPlayDefault = false;
        p.ParallelClip1 = std::make_shared<AudioClip>("Siren", 3.0f);
        p.clip1loop = true;
        p.ParallelClip3 = std::make_shared<AudioClip>("Crash", 1.0f);
    });
    EXPECT_EQ(RPlayer::Instance.get(), player);
    ASSERT_TRUE(player->musicsource);
    EXPECT_FALSE(player->musicsource->isPlaying());
    EXPECT_FLOAT_EQ(player->musicsource->volume, 0.4f);
    EXPECT_FALSE(player->musicsource->loop);
    player->PlayMusic();
    EXPECT_TRUE(player->musicsource->isPlaying());
    player->StopMusic();
    EXPECT_FALSE(player->musicsource->isPlaying());

    ASSERT_TRUE(player->clip1source);
    EXPECT_FALSE(player->clip2source);
    ASSERT_TRUE(player->clip3source);
    EXPECT_FALSE(player->clip4source);
    EXPECT_TRUE(player->clip1source->loop);
    EXPECT_FALSE(player->clip3source->loop);
    EXPECT_FALSE(player->clip1source->clip) << "a clip is given when it is first played";
    // One source for the music plus one each for clips 1 and 3 makes three; the two empty slots
    // add none.
    EXPECT_EQ(player->gameObject()->GetComponents<AudioSource>().size(), 3u);

    player->PlayClip1();
    EXPECT_EQ(player->clip1source->clip->name, "Siren");
    EXPECT_TRUE(player->clip1source->isPlaying());
    player->PlayClip1();  // again from the beginning
    // The siren was still playing at the second call, so a count of 2 means it was restarted, not
    // ignored.
    EXPECT_EQ(player->clip1source->playCount(), 2);
    player->PlayClip3();
    // 1.2 s outlasts the 1.0 s crash but not the looping siren, so one clip running out must leave
    // the other's source alone.
    Seconds(1.2);
    EXPECT_FALSE(player->clip3source->isPlaying());
    EXPECT_TRUE(player->clip1source->isPlaying());
    player->StopClip1();
    EXPECT_FALSE(player->clip1source->isPlaying());

    // Clips that were not set have nothing to act on.
    player->PlayClip2();
    player->StopClip4();
    // Still three: acting on an unset slot must not create a source for it.
    EXPECT_EQ(player->gameObject()->GetComponents<AudioSource>().size(), 3u);
}

}  // namespace
