#pragma once
// Dresses the mission scene for the stored mission level ("LevelNo" 0 to 3): that theme's
// scenery, sky, ambient light colour and task set. Also the developer keys of a hardware
// keyboard: Z moves to the next level number, Delete erases every stored preference.
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/render.h"

class AmbiColor : public engine::Component {
public:
    // Indexed by the mission level number; scenery and task sets all hidden in the scene.
    std::vector<engine::Ref<engine::GameObject>> Thems;
    std::vector<std::shared_ptr<engine::Material>> GiveSkyboxes;
    std::vector<engine::Color> Givecolours;
    std::vector<engine::Ref<engine::GameObject>> ThemTasks;
    // The level's page, which leaves a level the way every way out does (its flags cleared, the
    // time scale back to 1) when told RetryMessage; the scene wires it.
    engine::Ref<engine::GameObject> levelPage;
    static constexpr const char* RetryMessage = "RetryLevel";

    void Awake() override;
    void Start() override;
    void Update() override;

    // Applies the stored level number's theme; any other number changes nothing.
    void ThemsOn();
    // Reloads the active scene through the level page (plainly, without one).
    void Retry();
};
