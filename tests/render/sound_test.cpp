// What the player hears over the autopilot's stunt run, read from the mix (SDL's dummy driver
// takes the sound): the engine note follows the revolutions, the landing sounds the tyres, the
// result page its jingle, the level's music plays at the music player's volume, taps click.
#include <cstdlib>

#include "content/scene_fixture.h"
#include "platform/audio.h"
#include "platform/camera_rig.h"
#include "platform/vehicle.h"
#include "render/sound.h"
#include "runtime/world.h"

namespace {

using scenes_test::SceneTest;
using scenes_test::Shown;

class SoundTest : public SceneTest {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SceneTest::SetUp();
    }
};

TEST_F(SoundTest, TheStuntRunSoundsItsEngineTyresAndJingleAndTheMusicAtItsVolume) {
    Open("GRGame");
    render::Sound sound(false);
    ASSERT_TRUE(sound.mix().open);
    EXPECT_EQ(sound.mix().driver, "dummy");
    app::Autopilot::Options options;
    options.plan = app::Autopilot::Plan::StuntRun;
    float lowHz = 0, highHz = 0, music = 0;
    int landingsBeforeResult = 0;
    bool resultSeen = false;
    Play(options, 120, [&] {
        sound.Update(engine::World::Current(), Shown("ResultPage"), 1.0 / 60);
        const render::Mix m = sound.mix();
        music = std::max(music, m.musicGain);
        const engine::CameraRig* rig = engine::CameraRig::Instance.get();
        const engine::VehicleController* car = rig ? rig->playerCar.get() : nullptr;
        if (car && car->gameObject()->activeInHierarchy() && m.engineGain > 0) {
            if (car->engineRPM() < 2000 && lowHz == 0) lowHz = m.engineHz;
            if (car->engineRPM() > 4000) highHz = std::max(highHz, m.engineHz);
        }
        if (!resultSeen && Shown("ResultPage")) {
            resultSeen = true;
            landingsBeforeResult = m.landings;
        }
    });
    ASSERT_TRUE(resultSeen) << Transcript();
    const render::Mix m = sound.mix();
    EXPECT_GT(lowHz, 0);
    EXPECT_GT(highHz, lowHz * 1.5f) << "the engine note should climb with the revolutions";
    EXPECT_GE(landingsBeforeResult, 1) << "the landing after the jump sounds the tyres";
    EXPECT_EQ(m.jingles, 1);
    EXPECT_GT(music, 0);
    EXPECT_LE(music, engine::AudioListener::volume());
    EXPECT_EQ(m.clicks, 0);
    sound.Click();
    EXPECT_EQ(sound.mix().clicks, 1);
}

TEST_F(SoundTest, MutedTheMixIsWorkedOutAndTheMusicFollowsTheListenersVolume) {
    Open("GRGame");
    Seconds(1.5);
    render::Sound sound(true);
    sound.Update(engine::World::Current(), false, 1.0 / 60);
    const float full = sound.mix().musicGain;
    EXPECT_TRUE(sound.mix().muted);
    EXPECT_FALSE(sound.mix().open) << "muted, no audio device is opened";
    ASSERT_GT(full, 0);
    engine::AudioListener::SetVolume(0.5f);
    sound.Update(engine::World::Current(), false, 1.0 / 60);
    EXPECT_NEAR(sound.mix().musicGain, full * 0.5f, 1e-4f);
    engine::AudioListener::SetVolume(1);
}

// The same vehicle on full throttle and then coasting: the note is louder and a little higher per
// revolution under throttle.
TEST_F(SoundTest, TheEngineIsLouderAndHigherUnderThrottleThanCoasting) {
    Open("GRGame");
    // The autopilot walks to the vehicle and gets in; from then on the test drives.
    app::Autopilot::Options options;
    options.plan = app::Autopilot::Plan::StuntRun;
    Play(options, 0);
    engine::VehicleController* car = nullptr;
    for (int i = 0; i < 60 * 60 && !car; ++i) {
        Frame();
        const engine::CameraRig* rig = engine::CameraRig::Instance.get();
        if (engine::VehicleController* c = rig ? rig->playerCar.get() : nullptr; c && c->engineRunning && c->canControl) car = c;
    }
    ASSERT_TRUE(car) << Transcript();
    render::Sound sound(true);
    struct Heard {
        render::Mix mix;
        float rpm;
    };
    auto drive = [&](float throttle) {
        car->SetAutopilot(throttle, 0, 0);
        Seconds(0.6);
        sound.Update(engine::World::Current(), false, 1.0 / 60);
        return Heard{sound.mix(), std::max(600.0f, car->engineRPM())};
    };
    const Heard pushed = drive(1);
    const Heard coasting = drive(0);
    EXPECT_FLOAT_EQ(pushed.mix.engineLoad, 1);
    EXPECT_FLOAT_EQ(coasting.mix.engineLoad, 0);
    ASSERT_GT(coasting.mix.engineGain, 0);
    EXPECT_GT(pushed.mix.engineGain, coasting.mix.engineGain * 1.5f);
    EXPECT_GT(pushed.mix.engineHz / pushed.rpm, coasting.mix.engineHz / coasting.rpm * 1.03f);
    EXPECT_FLOAT_EQ(drive(-1).mix.engineLoad, 1) << "reversing pushes the engine too";
}

}  // namespace
