#pragma once
// Authoring helpers shared by the level scenes: interface nodes, translated labels, buttons bound
// to a component's handler, painted props, and the authored animation of thieves and patrol cars (a route
// walker). The level builders compose
// these; every authored value stays with the builder that uses it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace content::level {

using engine::Color;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;

// ---------------------------------------------------------------- interface

// An interface element at a canvas position (1280 x 720, origin at the lower left).
GameObject* Node(const std::string& name, Transform* parent, Vector3 position = {}, bool shown = true);
// A text that follows the interface language (its key is a row of the language table).
engine::Text* Label(GameObject* on, const std::string& key);
// A child element holding a translated label.
engine::Text* LabelNode(const std::string& name, Transform* parent, Vector3 position, const std::string& key);
// A text the game writes itself (numbers, names): no language observer.
engine::Text* ValueText(const std::string& name, Transform* parent, Vector3 position, const std::string& initial = {});
// A button; `labelKey` adds a translated caption.
GameObject* UIButton(const std::string& name, Transform* parent, Vector3 position, std::function<void()> onClick,
                     const std::string& labelKey = {});
// A button bound to one handler of a component; it does nothing once the component is gone.
template <class C>
GameObject* UIButton(const std::string& name, Transform* parent, Vector3 position, C* target, void (C::*handler)(),
                     const std::string& labelKey = {}) {
    return UIButton(
        name, parent, position,
        [t = engine::Ref<C>(target), handler] {
            if (t) (t.get()->*handler)();
        },
        labelKey);
}
// A full-screen dimming backdrop behind a popup.
GameObject* Backdrop(const std::string& name, Transform* parent);
// A plain picture element.
GameObject* Picture(const std::string& name, Transform* parent, Vector3 position, bool shown = true);

// The per-run language object; the start-up scene or the menu normally made it already.
void EnsureLanguageObject();

// ---------------------------------------------------------------- world

std::shared_ptr<engine::Material> Paint(const std::string& name, Color color);
// Gives an object a renderer showing `material`.
engine::Renderer* Dress(GameObject* object, std::shared_ptr<engine::Material> material);
// A visual-only prop (no collider) with its middle at `center`.
GameObject* Prop(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                 std::shared_ptr<engine::Material> material, float yawDeg = 0);
// A solid box prop.
GameObject* Block(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                  std::shared_ptr<engine::Material> material, float yawDeg = 0);
// A 3D text in the world (signs, banners) that follows the interface language.
GameObject* Sign(const std::string& name, Transform* parent, Vector3 position, float yawDeg, const std::string& key);

// ---------------------------------------------------------------- authored animation

// Walks or drives its object along a route of ground points at a steady speed, turning to face
// where it goes. It can wait until another object is shown before setting off (a thief runs once
// the countdown starts) and stops for good when told "AnimatorOff" (a caught thief freezes) or
// when `stopWhenShown` appears (a wrecked car stays where it is).
class RouteFollower : public engine::Component {
public:
    std::vector<Vector3> route;
    float speed = 3;   // m/s
    bool loop = true;  // from the last point back to the first, or ping-pong when false
    engine::Ref<GameObject> startWhenShown;
    engine::Ref<GameObject> stopWhenShown;

    [[nodiscard]] bool moving() const { return started_ && !stopped_; }

    void Awake() override;
    void FixedUpdate() override;

private:
    std::size_t next_ = 1;
    int direction_ = 1;
    bool started_ = false;
    bool stopped_ = false;
};

// When the replay records: from the player's vehicle entering this volume (the stunt start line),
// or from this object's start (a drivable copy in a mission), until the object with a
// RecordingStop is shown (the result and fail pages). A drive is recorded once per level.
class RecordingCue : public engine::Component {
public:
    bool atStart = false;

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;

private:
    static void Begin();
};

class RecordingStop : public engine::Component {
public:
    void OnEnable() override;
};

}  // namespace content::level
