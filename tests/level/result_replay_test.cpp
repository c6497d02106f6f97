// The result page's replay of the last drive, and the promotional filming rig.
#include "level/promo_video.h"
#include "platform/replay.h"
#include "result_page_test.h"

namespace {

using namespace engine;
using namespace result_test;
using level_test::Named;
using level_test::Shown;

// The replay hides objects by scaling them to zero while they stay active, so Shown() alone cannot
// tell and the tests read the scale as well. The object must exist, since the lookup is used
// unchecked.
Vector3 ScaleOf(const std::string& name) { return Named(name)->transform()->localScale(); }

class ResultReplayTest : public ResultTest {
protected:
    // A bare level with the recorder, a falling crate that is recorded, and the replay rig.
    static void Rig() {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 50, 50);
        GameObject::Create("Recorder")->AddComponent<ReplayRecorder>();
        // Starting at height 6 gives the recording a clear drop, so a replayed position can be
        // told from the resting one.
        LevelBuilder::Crate("Crate", {0, 6, 0}, {1, 1, 1}, 10)->AddComponent<ReplayMarker>();
        GameObject* loadingPage = GameObject::Create("ReplayLoading");
        auto* rig = GameObject::Create("ReplayRig")->AddComponent<showReplay>();
        rig->loadingPage = loadingPage;
        // The result page is found by name, so it has to be built before this callback runs.
        rig->LCPage = Named("LCPage");
    }
    // Returns void because the ASSERT macros need it. A failed one ends this helper, not the test
    // that called it.
    void OpenRig() {
        level_test::LevelLayout layout;
        layout.extra = Rig;
        ResultTest::Open("GRGame", layout, true);
        ASSERT_TRUE(ReplayRecorder::Instance);
        ASSERT_TRUE(showReplay::obj);
    }
};

TEST_F(ResultReplayTest, ReplayHidesThePageByScaleShowsLoadingForASecondThenPlaysAndBringsThePageBack) {
    OpenRig();
    EXPECT_EQ(ScaleOf("ReplayLoading"), Vector3::zero());  // invisible but active
    EXPECT_TRUE(Shown("ReplayLoading"));

    showReplay::obj->StartRecording();
    Seconds(1.5);
    showReplay::obj->StopRecording();
    // The crate has come to rest by now. This is the reference for both later checks: well above
    // it during the replay, back on it afterwards.
    const Vector3 landed = Named("Crate")->transform()->position();
    // Guards against an empty recording, with which the timing checks below would mean nothing.
    ASSERT_GT(ReplayRecorder::Instance->recordedSamples(), 20);
    Page()->ShowLCPage();

    showReplay::obj->ShowReplay();
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::zero());
    EXPECT_TRUE(Shown("LCPage"));  // hidden by scale, not deactivated
    EXPECT_EQ(ScaleOf("ReplayLoading"), Vector3::one());

    // Counts the frames the loading screen stays up; the limit of 120 keeps a screen that stays up
    // from hanging the test. The tolerance of 2.5 frames accepts 58 to 62.
    int frames = 0;
    while (ScaleOf("ReplayLoading") == Vector3::one() && frames < 120) {
        EXPECT_FALSE(ReplayRecorder::Instance->isReplaying());
        Frames(1);
        ++frames;
    }
    EXPECT_NEAR(frames / 60.0, 1.0, 2.5 / 60);
    EXPECT_EQ(ScaleOf("ReplayLoading"), Vector3::zero());
    EXPECT_TRUE(ReplayRecorder::Instance->isReplaying()) << "starts in the frame that hides the loading screen";
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::zero());
    // Without a running replay the crate would still lie at its landing height, so being more than
    // 1 above it shows that recorded positions are applied.
    Seconds(0.3);
    EXPECT_GT(Named("Crate")->transform()->position().y, landed.y + 1) << "the crate falls again";

    // With the 0.3 s above this makes 1.6 s, just past the 1.5 s that were recorded.
    Seconds(1.3);
    EXPECT_FALSE(ReplayRecorder::Instance->isReplaying());
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::one()) << "the page returns when the replay ends";
    EXPECT_NEAR(Named("Crate")->transform()->position().y, landed.y, 0.05f);
}

TEST_F(ResultReplayTest, LeavingTheReplayEarlyOrWithNothingRecordedReturnsToThePage) {
    OpenRig();
    Page()->ShowLCPage();
    showReplay::obj->ShowReplay();  // nothing recorded
    // Outlasts the second of loading, after which an empty recording has to give the page back.
    Seconds(1.1);
    EXPECT_FALSE(ReplayRecorder::Instance->isReplaying());
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::one());

    showReplay::obj->StartRecording();
    Seconds(2);
    showReplay::obj->StopRecording();
    showReplay::obj->ShowReplay();
    // One second of loading and about half a second of replay, so some 1.5 s of the 2 s recording
    // are still to come when it is left.
    Seconds(1.5);
    ASSERT_TRUE(ReplayRecorder::Instance->isReplaying());
    showReplay::obj->LeaveReplay();
    EXPECT_FALSE(ReplayRecorder::Instance->isReplaying());
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::one());
    // Longer than the rest of the recording, so anything the abandoned replay still did at its end
    // would show here.
    Seconds(2);
    EXPECT_EQ(ScaleOf("LCPage"), Vector3::one());
}

TEST_F(ResultReplayTest, PromoRigLightsSmokeAndPaths) {
    level_test::LevelLayout layout;
    layout.extra = [] {
        auto* rig = GameObject::Create("Filming")->AddComponent<forvideo>();
        GameObject* cam = GameObject::Create("FilmCam");
        cam->transform()->SetPosition({10, 25, 20});
        GameObject* car = GameObject::Create("FilmCar", GameObject::Create("FilmStage")->transform());
        car->transform()->SetLocalPosition({5, 0, 7});
        rig->cam = cam;
        rig->car = car;
        for (const char* name : {"Light1", "Light2", "Smoke"}) GameObject::Create(name)->SetActive(false);
        rig->frontlight1 = Named("Light1");
        rig->frontlight2 = Named("Light2");
        rig->smoke = Named("Smoke");
        // Moving the parent far away makes the vehicle's local and world positions differ, so the
        // last check can tell which of them the rig animates.
        Named("FilmStage")->transform()->SetPosition({1000, 0, 0});
    };
    ResultTest::Open("GRGame", layout, true);
    // The moments lie on both sides of each switch: 0.45 and 0.55 around the first light, 4.95 and
    // 5.05 around the smoke, 5.45 and 5.55 around both lights going out.
    struct Moment {
        double at;
        bool light1, light2, smoke;
    };
    // Times from the rig's start, which ran in the frame before Open returned.
    const Moment moments[] = {{0.45, false, false, false}, {0.55, true, false, false}, {0.8, true, true, false},
                              {4.95, true, true, false},   {5.05, true, true, true},   {5.45, true, true, true},
                              {5.55, false, false, true},  {9, false, false, true}};
    double now = 1.0 / 60;
    for (const Moment& m : moments) {
        // Waits for the difference to the previous moment; the first wait is 0.45 s less the one
        // frame already run.
        Seconds(m.at - now);
        now = m.at;
        SCOPED_TRACE(m.at);
        EXPECT_EQ(Shown("Light1"), m.light1);
        EXPECT_EQ(Shown("Light2"), m.light2);
        EXPECT_EQ(Shown("Smoke"), m.smoke);
    }
    // The camera turns from 2 s and moves from 3 s, for 12 s each; the vehicle rolls from 8 s to 23 s.
    const auto cam = Tween::Running(Named("FilmCam"));
    ASSERT_EQ(cam.size(), 2u);
    // From 9 s to 24 s, one second after the vehicle's roll, the last of the movements, has ended.
    Seconds(24 - now);
    EXPECT_EQ(Named("FilmCam")->transform()->position(), (Vector3{683, 25, 470}));
    EXPECT_NEAR(Named("FilmCam")->transform()->eulerAngles().y, 120, 0.01f);
    EXPECT_EQ(Named("FilmCar")->transform()->localPosition(), (Vector3{100, 0, 7}));
}

}  // namespace
