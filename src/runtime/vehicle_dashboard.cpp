// The dashboard display: speed and gear of its vehicle, refreshed while it is shown.
#include <cmath>
#include <string>

#include "platform/dashboard.h"
#include "platform/vehicle.h"

namespace engine {

Ref<Dashboard> Dashboard::Instance;

void Dashboard::Awake() { Instance = this; }

void Dashboard::Update() {
    VehicleController* v = vehicle.get();
    if (!v) return;
    shownSpeed_ = static_cast<int>(std::lround(v->speed()));
    const int gear = v->currentGear();
    shownGear_ = gear < 0 ? "R" : gear == 0 ? "N" : std::to_string(gear);
    if (Text* t = speedText.get()) t->text = std::to_string(shownSpeed_);
    if (Text* t = gearText.get()) t->text = shownGear_;
}

}  // namespace engine
