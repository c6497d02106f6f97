// Scenery of the game scenes: the random ramp look, decoration variants, props, scrolling
// textures, clouds and the cameras that watch the player's vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "level/level_fixture.h"
#include "menus/camera_behaviours.h"
#include "menus/scenery.h"
#include "platform/time.h"

using namespace level_test;

namespace {
// Opens a bare scene holding just what the builder creates, for scenery that needs no full level
// around it.
class SceneryTest : public LevelTest {
protected:
    // Starts a fresh run on each call, so a test may open several scenes in a row. The seed fixes
    // the random draws of that run. One frame passes before returning, and tests that count frames
    // have to include it. A failed boot ends only this helper, not the calling test.
    void OpenScene(const std::string& name, std::function<void()> build, std::uint64_t seed = 1) {
        RunOptions options;
        options.seed = seed;
        StartRun({}, options);
        SceneRegistry::Register(name, 71, std::move(build));
        ASSERT_TRUE(run().Boot(name));
        Frames(1);
    }
};

// The named object must exist and carry a Renderer. Callers compare the returned pointers, so a
// match means the very same material object, not one that looks alike.
std::shared_ptr<Material> MaterialOf(const std::string& name) { return Named(name)->GetComponent<Renderer>()->material(); }

// Three pieces in the first ramp group, two in the second, four materials, three layouts,
// two police cars; every piece starts with the material "Plain".
void RampScene(int materials = 4) {
    auto* change = GameObject::Create("Ramps")->AddComponent<MaterialChange>();
    auto plain = std::make_shared<Material>("Plain");
    for (int i = 0; i < materials; ++i) change->matAll.push_back(std::make_shared<Material>("Look" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) {
        GameObject* piece = GameObject::Create("Piece" + std::to_string(i));
        piece->SetTag("Vuze");
        piece->AddComponent<Renderer>()->SetMaterial(plain);
        (i < 3 ? change->vuzeAll : change->vuze2All).push_back(piece);
    }
    for (int i = 0; i < 3; ++i) {
        GameObject* layout = GameObject::Create("Layout" + std::to_string(i));
        // Layouts start hidden, so a visible one can only have been switched on by the component.
        layout->SetActive(false);
        change->Thems.push_back(layout);
    }
    // The first pass finds PoliceCar1 empty and puts Police1 there; the second finds it taken and
    // fills PoliceCar2.
    for (const char* name : {"Police1", "Police2"}) {
        GameObject* car = GameObject::Create(name);
        car->SetActive(false);
        (change->PoliceCar1 ? change->PoliceCar2 : change->PoliceCar1) = car;
    }
}

// Each activeSelf result adds 0 or 1 to the count.
int ShownLayouts() {
    int shown = 0;
    for (int i = 0; i < 3; ++i) shown += Named("Layout" + std::to_string(i))->activeSelf();
    return shown;
}
}  // namespace

// Each group draws an index below its own number of pieces and uses it in the shared material
// list: 0 to 2 for the first group, 0 or 1 for the second. With four materials the last one is
// therefore not reached.
TEST_F(SceneryTest, StuntLevelsDrawOneMaterialPerRampGroupAndShowOneLayout) {
    std::set<int> drawn1, drawn2;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        OpenScene(
            "GRGame", [] { RampScene(); }, seed);
        MaterialChange* change = MaterialChange::instance.get();
        ASSERT_NE(change, nullptr);
        ASSERT_GE(change->matCount, 0);
        ASSERT_LT(change->matCount, 3);  // drawn over the group's three pieces
        ASSERT_GE(change->mat2Count, 0);
        ASSERT_LT(change->mat2Count, 2);
        drawn1.insert(change->matCount);
        drawn2.insert(change->mat2Count);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(MaterialOf("Piece" + std::to_string(i)), change->matAll[change->matCount]);
        for (int i = 3; i < 5; ++i) EXPECT_EQ(MaterialOf("Piece" + std::to_string(i)), change->matAll[change->mat2Count]);
        EXPECT_EQ(ShownLayouts(), 1);
        EXPECT_FALSE(Shown("Police1"));
        // The police cars stay hidden through the opening and appear only with this call.
        change->AIStart();
        EXPECT_TRUE(Shown("Police1"));
        EXPECT_TRUE(Shown("Police2"));
    }
    // Twelve seeds have to be enough to hit every index at least once. A change in how many random
    // numbers are drawn beforehand can shift these results.
    EXPECT_EQ(drawn1.size(), 3u);
    EXPECT_EQ(drawn2.size(), 2u);
}

TEST_F(SceneryTest, TheMissionSceneKeepsItsRampsAndLayoutsButStillGetsPoliceCars) {
    // The objects are the same as in the stunt scene, so the scene name alone decides that ramps
    // and layouts are left as they were.
    OpenScene("GRGame_TaskMode", [] { RampScene(); });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MaterialOf("Piece" + std::to_string(i))->name, "Plain");
    EXPECT_EQ(ShownLayouts(), 0);
    MaterialChange::instance->AIStart();
    EXPECT_TRUE(Shown("Police1"));
    EXPECT_TRUE(Shown("Police2"));
}

TEST_F(SceneryTest, AMaterialListShorterThanARampGroupWrapsAroundInsteadOfFailing) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        OpenScene(
            "GRGame", [] { RampScene(2); }, seed);
        MaterialChange* change = MaterialChange::instance.get();
        // Three pieces allow a draw of 2 while only materials 0 and 1 exist; 2 % 2 = 0 then picks
        // Look0.
        EXPECT_EQ(MaterialOf("Piece0"), change->matAll[static_cast<std::size_t>(change->matCount) % 2]);
    }
    // An empty list leaves nothing to wrap around, so the pieces keep their material, yet a layout
    // must still be chosen.
    OpenScene("GRGame", [] { RampScene(0); });
    EXPECT_EQ(MaterialOf("Piece0")->name, "Plain");
    EXPECT_EQ(ShownLayouts(), 1);
}

TEST_F(SceneryTest, ADecorationSetShowsOneVariantAndOneTexture) {
    OpenScene("GRGame", [] {
        auto* selector = GameObject::Create("Pipes")->AddComponent<RandomSelector>();
        // The pipes all start visible, so the component has to hide three of them.
        for (int i = 0; i < 4; ++i) selector->pipes.push_back(GameObject::Create("Pipe" + std::to_string(i)));
        for (int i = 0; i < 3; ++i) selector->AllTextures.push_back(std::make_shared<Texture2D>(4, 4, "Tex" + std::to_string(i)));
        selector->Mat = std::make_shared<Material>("PipeMat");
    });
    auto* selector = Named("Pipes")->GetComponent<RandomSelector>();
    int shown = 0;
    for (int i = 0; i < 4; ++i) shown += Shown("Pipe" + std::to_string(i));
    EXPECT_EQ(shown, 1);
    // The texture goes into the selector's own material, which starts without one.
    ASSERT_NE(selector->Mat->mainTexture, nullptr);
    EXPECT_EQ(selector->Mat->mainTexture->name.substr(0, 3), "Tex");
}

// A start of 10 degrees with a distance of 30 gives a swing from -20 to 40. One way takes 2 s, or
// 120 frames at 1/60 s.
TEST_F(SceneryTest, APendulumSwingsBetweenBothSidesOfItsStartingAngleEndlessly) {
    OpenScene("GRGame", [] {
        GameObject* prop = GameObject::Create("Swing");
        prop->transform()->SetLocalEulerAngles({0, 10, 0});
        auto* r = prop->AddComponent<RotateObject>();
        r->r_type = RotateObject::Typee::Pendulum;
        r->axis = RotateObject::RotationAxis::Y;
        r->pendulum_dist = 30;
        r->pendumum_time = 2;
    });
    // Euler angles may come back as 340 instead of -20; DeltaAngle folds them into the signed
    // range.
    auto yaw = [] { return Mathf::DeltaAngle(0, Named("Swing")->transform()->localEulerAngles().y); };
    EXPECT_NEAR(yaw(), -20, 0.5f);
    Frames(60, 1.0 / 60);
    EXPECT_NEAR(yaw(), 10, 1.5f);  // half way, at the fastest point
    Frames(60, 1.0 / 60);
    EXPECT_NEAR(yaw(), 40, 0.5f);
    Frames(120, 1.0 / 60);
    EXPECT_NEAR(yaw(), -20, 0.5f);
    Frames(120, 1.0 / 60);
    EXPECT_NEAR(yaw(), 40, 0.5f);
}

TEST_F(SceneryTest, ASpinTurnsByItsSpeedEveryFrameWhateverTheFrameTime) {
    OpenScene("GRGame", [] {
        auto* spin = GameObject::Create("Spin")->AddComponent<RotateObject>();
        spin->speed = 5;
        // Its speed is left at the default, so it must not turn at all.
        GameObject::Create("Still")->AddComponent<RotateObject>()->axis = RotateObject::RotationAxis::X;
    });
    const float z0 = Named("Spin")->transform()->localEulerAngles().z;
    Frames(4, 1.0 / 60);
    Frames(4, 1.0 / 20);
    // Eight frames of 5 degrees make 40, although the last four lasted three times as long as the
    // first. Measuring from z0 leaves out the turn made in the opening frame.
    EXPECT_NEAR(Mathf::DeltaAngle(z0, Named("Spin")->transform()->localEulerAngles().z), 40, 1e-3);
    EXPECT_EQ(Named("Still")->transform()->localRotation(), Quaternion::identity());
}

// The spin keeps its turn between frames: a new speed or axis (or a pause of it) must show at
// once, exactly as Transform::Rotate would turn the object.
TEST_F(SceneryTest, ASpinTurnsExactlyAsRotateWouldWhenItsSpeedOrAxisChanges) {
    // The twin has no component and is turned by the test through Rotate, which makes it the
    // reference for the spin after each frame.
    OpenScene("GRGame", [] {
        GameObject::Create("Spin")->AddComponent<RotateObject>()->speed = 5;
        GameObject::Create("Twin");
    });
    auto* spin = Named("Spin")->GetComponent<RotateObject>();
    Transform* twin = Named("Twin")->transform();
    twin->Rotate(Vector3::forward() * 5, Space::Self);  // the opening frame's turn
    ASSERT_EQ(Named("Spin")->transform()->localRotation(), twin->localRotation());
    // The steps run in order on the same object, so each starts from the rotation the last one
    // left. A zero speed and a switch to Pendulum both pause the spin, and the rows after them
    // check that it resumes from where it stopped.
    const struct {
        RotateObject::RotationAxis axis;
        float speed;
        RotateObject::Typee type;
        Vector3 turn;  // what Rotate is given for it
    } steps[] = {
        {RotateObject::RotationAxis::Z, 5, RotateObject::Typee::Rotation, {0, 0, 5}},
        {RotateObject::RotationAxis::Z, -7.5f, RotateObject::Typee::Rotation, {0, 0, -7.5f}},
        {RotateObject::RotationAxis::X, -7.5f, RotateObject::Typee::Rotation, {-7.5f, 0, 0}},
        {RotateObject::RotationAxis::X, 0, RotateObject::Typee::Rotation, {}},
        {RotateObject::RotationAxis::Y, 2, RotateObject::Typee::Pendulum, {}},
        {RotateObject::RotationAxis::Y, 2, RotateObject::Typee::Rotation, {0, 2, 0}},
        {RotateObject::RotationAxis::Z, 5, RotateObject::Typee::Rotation, {0, 0, 5}},
    };
    for (const auto& step : steps) {
        spin->axis = step.axis;
        spin->speed = step.speed;
        spin->r_type = step.type;
        // The first frame after a change would show a turn kept from the old settings; the next
        // two show whether the new one is repeated correctly.
        for (int frame = 0; frame < 3; ++frame) {
            Frames(1);
            if (step.turn != Vector3::zero()) twin->Rotate(step.turn, Space::Self);
            EXPECT_EQ(Named("Spin")->transform()->localRotation(), twin->localRotation())
                << "axis " << static_cast<int>(step.axis) << ", speed " << step.speed;
        }
    }
}

TEST_F(SceneryTest, AScrollingTextureStartsFromZeroAndKeepsItsXOffset) {
    OpenScene("GRGame", [] {
        GameObject* road = GameObject::Create("Road");
        auto material = std::make_shared<Material>("RoadMat");
        // Both offsets start away from zero to tell them apart: x must stay 0.3, while y is
        // overwritten and reads 0.6 / 60 = 0.01 after one frame, not 0.51.
        material->mainTextureOffset = {0.3f, 0.5f};
        road->AddComponent<Renderer>()->SetMaterial(material);
        road->AddComponent<UVMapping>()->speedOfMapping = 0.6f;
    });
    auto material = MaterialOf("Road");
    EXPECT_FLOAT_EQ(material->mainTextureOffset.x, 0.3f);
    EXPECT_NEAR(material->mainTextureOffset.y, 0.6f / 60, 1e-5);
    // With the opening frame this makes 60 frames, or one second at 0.6 per second.
    Frames(59);
    EXPECT_NEAR(material->mainTextureOffset.y, 0.6f, 1e-3);
}

TEST_F(SceneryTest, ACloudDriftsAlongItsOwnLeft) {
    OpenScene("GRGame", [] {
        GameObject* cloud = GameObject::Create("Cloud");
        // The quarter turn separates the cloud's own left from the world's: a move along the world
        // axis would change x and leave z at 0.
        cloud->transform()->SetEulerAngles({0, 90, 0});
        cloud->AddComponent<CloudMove>()->Speed = 2;
        GameObject::Create("Other")->AddComponent<CloudMov>();
    });
    // Sixty frames in all, so a speed of 2 carries it 2 units.
    Frames(59);
    const Vector3 p = Named("Cloud")->transform()->position();
    EXPECT_NEAR(p.z, 2, 1e-3);  // facing +x, its left is +z
    EXPECT_NEAR(p.x, 0, 1e-3);
}

TEST_F(SceneryTest, VehicleCamerasWaitForAVehicleAndThenWatchIt) {
    LevelLayout layout;
    layout.extra = [] {
        GameObject* wheelCam = GameObject::Create("WheelCam");
        wheelCam->AddComponent<WheelCamera>();
        wheelCam->transform()->SetPosition({10, 3, -10});
        GameObject* engineCam = GameObject::Create("EngineCam");
        engineCam->AddComponent<EngineCamera>();
        engineCam->transform()->SetPosition({-10, 3, -10});
        // A hood camera anchor under a parent that turns.
        GameObject* parent = GameObject::Create("Turning");
        parent->AddComponent<RotateObject>()->speed = 3;
        GameObject* hood = GameObject::Create("HoodAnchor", parent->transform());
        // A world rotation, set before the component is added, so 45 degrees is what the component
        // has to hold while the parent turns.
        hood->transform()->SetRotation(Quaternion::Euler(0, 45, 0));
        hood->AddComponent<stopHoodCamRotation>();
    };
    OpenLevel(layout);
    Frames(10);
    EXPECT_EQ(Named("WheelCam")->transform()->rotation(), Quaternion::identity()) << "no vehicle yet";
    // No vehicle is being driven until this press, which is why the cameras had nothing to look at
    // above.
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(3);
    const Vector3 car = EnterExitCar::obj->transform()->position();
    for (const char* name : {"WheelCam", "EngineCam"}) {
        const Transform* cam = Named(name)->transform();
        // A dot product above 0.999 means the camera points within about 2.6 degrees of the
        // vehicle.
        EXPECT_GT(Vector3::Dot(cam->forward(), (car - cam->position()).normalized()), 0.999f) << name;
    }
    EXPECT_EQ(stopHoodCamRotation::obj->gameObject()->name(), "HoodAnchor");
    EXPECT_LT(Quaternion::Angle(Named("HoodAnchor")->transform()->rotation(), Quaternion::Euler(0, 45, 0)), 0.01f);
    // Proves the parent really turned, at 3 degrees a frame; otherwise the anchor would have kept
    // its rotation with nothing to counter.
    EXPECT_GT(Quaternion::Angle(Named("Turning")->transform()->rotation(), Quaternion::identity()), 10);
}
