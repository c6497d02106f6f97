#pragma once
// The game scene's vehicle table: which drivable model belongs to each parked vehicle, and the
// scene objects a drive switches on (the vehicle camera rig, the driving controls).
#include <map>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"

class RVehicleStarter : public engine::Component {
public:
    // The scene's table, set when it starts.
    inline static engine::Ref<RVehicleStarter> obj;

    // Parked vehicle name to its index in `vehicleprefabs`: "C1" 0 ... "C33" 32, "C35" 33, "C36" 34.
    std::map<std::string, int> vehvalues;
    // The drivable models, in the order of `vehvalues`. Authored with the scene.
    std::vector<engine::Prefab> vehicleprefabs;
    // The vehicle camera rig's object (hidden until a drive starts) and the on-screen driving controls.
    engine::Ref<engine::GameObject> carcamera;
    engine::Ref<engine::GameObject> mobilecontrols;
    // The on-foot player; may be empty.
    engine::Ref<engine::GameObject> character;

    RVehicleStarter();
    void Start() override;
    // Shows the character when one is set.
    void SetTrue();

    // The template for a parked vehicle's name; null when the name is not in the table or the
    // scene has no model at that index.
    [[nodiscard]] const engine::Prefab* PrefabFor(const std::string& vehicleName) const;
};
