// The camera a player sees the stunt through: over the autopilot's whole stunt run, the vehicle
// stays near the middle of the picture and the camera is never inside something solid.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/scene_fixture.h"
#include "platform/camera_rig.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/vehicle.h"
#include "render/scene_view.h"
#include "runtime/world.h"

namespace {

using engine::Vector3;
using scenes_test::SceneTest;
using scenes_test::Shown;

class CameraTest : public SceneTest {};

TEST_F(CameraTest, APointIsInsideASolidWithinTheKickerWedgeAndABoxAndOutsideAboveTheCourse) {
    Open("GRGame");
    Seconds(0.5);
    const render::SceneView view = render::CollectScene(*engine::World::Current(), 16.0f / 9.0f);
    int checked = 0;
    for (const render::DrawItem& item : view.items) {
        if (item.name == "Kicker" && item.shape == render::Shape::Mesh && item.mesh) {
            Vector3 centre;
            for (const Vector3& v : item.mesh->vertices) centre = centre + v;
            centre = centre * (1.0f / static_cast<float>(item.mesh->vertices.size()));
            EXPECT_TRUE(render::InsideSolid(view, item.model.Point(centre)));
            ++checked;
        }
        if (item.name == "RunoutBarrier" && item.shape == render::Shape::Box) {
            EXPECT_TRUE(render::InsideSolid(view, item.model.Point({0.2f, 0.1f, -0.3f})));
            EXPECT_FALSE(render::InsideSolid(view, item.model.Point({0.2f, 0.1f, -0.6f})));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
    EXPECT_FALSE(render::InsideSolid(view, {0, 60, 150}));
}

TEST_F(CameraTest, ThroughTheStuntRunTheVehicleStaysCentredSeenFromBehindAndTheCameraOutsideSolids) {
    Open("GRGame");
    app::Autopilot::Options options;
    options.plan = app::Autopilot::Plan::StuntRun;
    int frames = 0, centred = 0, clear = 0, airborne = 0, behind = 0, airBehind = 0;
    std::string worst;
    // How hard the heights of the eye and of the vehicle jolt: the change in their vertical speed
    // from one frame to the next (metres per frame, per frame), of the roughest 2 % of frames.
    struct Jolt {
        float last = 0, step = 0;
        std::vector<float> jolts;
        void Add(float y) {
            const float s = y - last;
            if (jolts.size() + 2 <= seen_) jolts.push_back(std::fabs(s - step));
            step = s, last = y, ++seen_;
        }
        [[nodiscard]] float Rough() {
            if (jolts.empty()) return 0;
            std::sort(jolts.begin(), jolts.end());
            return jolts[jolts.size() * 98 / 100];
        }
        std::size_t seen_ = 0;
    } eyeJolt, carJolt;
    Play(options, 120, [&] {
        const engine::CameraRig* rig = engine::CameraRig::Instance.get();
        const engine::VehicleController* car = rig ? rig->playerCar.get() : nullptr;
        if (!car || !car->gameObject()->activeInHierarchy() || Shown("ResultPage") || Shown("FailPage")) return;
        const render::SceneView view = render::CollectScene(*engine::World::Current(), 16.0f / 9.0f);
        if (!view.hasCamera) return;
        ++frames;
        if (car->groundedWheels() == 0) ++airborne;
        float w = 0;
        const Vector3 ndc = (view.projection * view.view).Project(car->transform()->position(), &w);
        if (w > 0 && std::fabs(ndc.x) <= 0.6f && std::fabs(ndc.y) <= 0.6f) ++centred;
        else if (worst.empty())
            worst = "first off-centre frame: ndc (" + std::to_string(ndc.x) + ", " + std::to_string(ndc.y) + "), camera " +
                    engine::Camera::main()->gameObject()->name() + " mode " + std::to_string(static_cast<int>(rig->cameraMode)) +
                    " at frame " + std::to_string(frames);
        if (!render::InsideSolid(view, view.eye)) ++clear;
        eyeJolt.Add(view.eye.y);
        carJolt.Add(car->transform()->position().y);
        // From behind and a little above: the eye is behind the vehicle's heading over the ground,
        // and the view's axis points at most 35 degrees below the horizon (not onto the roof).
        Vector3 heading = car->transform()->forward(), back = car->transform()->position() - view.eye;
        heading.y = 0;
        const float along = Vector3::Dot(Vector3{back.x, 0, back.z}, heading.normalized());
        const Vector3 axis = engine::Camera::main() ? render::DrawnView(*engine::Camera::main()).rotation * Vector3::forward()
                                                    : Vector3::forward();
        const bool fromBehind = along > 0 && axis.y > -std::sin(35 * engine::Mathf::Deg2Rad);
        if (fromBehind) ++behind;
        if (fromBehind && car->groundedWheels() == 0) ++airBehind;
    });
    ASSERT_GT(frames, 300) << Transcript();
    EXPECT_GT(airborne, 20) << "the run should include a jump";
    EXPECT_GE(centred, frames * 95 / 100) << centred << " of " << frames << " frames; " << worst;
    EXPECT_GE(clear, frames * 95 / 100) << clear << " of " << frames << " frames";
    EXPECT_GE(behind, frames * 95 / 100) << behind << " of " << frames << " frames from behind and above";
    EXPECT_EQ(airBehind, airborne) << "every frame in the air is seen from behind";
    // The take-off, the landing and the bumps shake the vehicle; the picture's height follows
    // smoothly.
    const float eyeRough = eyeJolt.Rough(), carRough = carJolt.Rough();
    EXPECT_LT(eyeRough, carRough * 0.75f) << "the eye jolts " << eyeRough << " m against the vehicle's " << carRough;
    std::printf(
        "camera: %d frames driving (%d in the air), %d centred, %d outside solids, %d from behind (%d in the air); "
        "height jolts %.4f m (vehicle %.4f m) in the roughest 2 %% of frames\n",
        frames, airborne, centred, clear, behind, airBehind, static_cast<double>(eyeRough), static_cast<double>(carRough));
}

}  // namespace
