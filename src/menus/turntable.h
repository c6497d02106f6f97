#pragma once
// The menu's showroom: the vehicle the player last drove (the first of the table before any),
// standing on a turning plinth in front of the menu's camera, behind the pages. It follows the
// camera as the menu's flight moves it, and is swapped as soon as another vehicle is chosen.
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/render.h"

class Turntable : public engine::Component {
public:
    // A vehicle as the showroom shows it: its chassis box and its paint.
    struct Look {
        std::string id;
        engine::Vector3 size;
        std::shared_ptr<engine::Material> paint;
    };
    std::vector<Look> looks;                 // the first is shown before any vehicle is chosen
    engine::Ref<engine::GameObject> viewer;  // the camera it stands in front of
    engine::Ref<engine::GameObject> body;    // painted and scaled as the shown vehicle
    float distance = 9;                      // metres ahead of the camera, on its level heading
    float drop = 1.7f;                       // metres below the camera, the plinth's top
    float degreesPerSecond = 24;

    void Start() override;
    void LateUpdate() override;
    // The id of the vehicle on the plinth; empty before the first frame.
    [[nodiscard]] const std::string& shown() const { return shown_; }
    [[nodiscard]] float angle() const { return angle_; }

private:
    void Show(const Look& look);
    void Place();
    std::string shown_;
    float angle_ = 0;
};
