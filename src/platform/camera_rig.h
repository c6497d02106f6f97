#pragma once
// The vehicle camera rig: one per scene, following the player's vehicle in one of a fixed cycle of
// camera modes.
//
// When the runtime calls the game: never. Once per frame, after every LateUpdate, the runtime
// places the rig's object for its mode around `playerCar` (nothing happens while the rig is hidden,
// disabled or has no vehicle).
#include "platform/object.h"
#include "platform/ref.h"

namespace engine {

class VehicleController;

// The modes in their cycle order.
enum class CameraMode {
    ThirdPerson = 0,  // behind and above the vehicle, looking at it
    Wheel = 1,        // low at the front left wheel, looking ahead
    Hood = 2,         // on the bonnet, looking ahead
    Top = 3,          // high above, looking down
};

class CameraRig final : public Component {
public:
    static constexpr int kModeCount = 4;
    // The scene's rig: the last one that woke. Empty once it is destroyed.
    static Ref<CameraRig> Instance;

    CameraMode cameraMode = CameraMode::ThirdPerson;
    // Where the mode cycle stands. ChangeCamera() advances it.
    int cameraSwitchCount = 0;
    // The vehicle the rig follows.
    Ref<VehicleController> playerCar;
    // Third-person follow distance behind the vehicle and height above it.
    float TPSDistance = 6;
    float TPSHeight = 2;

    // Next mode: the counter grows by one, and a counter past the last mode wraps to the first;
    // the mode becomes the counter's. (Counter 10 then ChangeCamera() gives third-person.)
    void ChangeCamera();
    // Switches to a named mode; the cycle continues from it.
    void ChangeCamera(CameraMode mode);

    void Awake() override;
};

}  // namespace engine
