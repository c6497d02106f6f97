#pragma once
// The dashboard display: speed and gear of the vehicle it is bound to. The game shows and hides
// its object; while shown it refreshes every frame (in its Update).
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"

namespace engine {

class VehicleController;

class Dashboard final : public Component {
public:
    // The scene's dashboard: the last one that woke (it stays set while the dashboard is hidden).
    static Ref<Dashboard> Instance;

    Ref<VehicleController> vehicle;
    // Optional labels: the speed in whole km/h, the gear as "R", "N" or its number.
    Ref<Text> speedText;
    Ref<Text> gearText;

    void Bind(VehicleController* controller) { vehicle = controller; }
    [[nodiscard]] int shownSpeed() const { return shownSpeed_; }
    [[nodiscard]] const std::string& shownGear() const { return shownGear_; }

    void Awake() override;
    void Update() override;

private:
    int shownSpeed_ = 0;
    std::string shownGear_ = "N";
};

}  // namespace engine
