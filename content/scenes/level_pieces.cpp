/*
 * Builds the small scene objects a level is made of and runs the behaviours for route walking and
 * replay recording. The builders create a named object under a parent, place it, attach its
 * components and return a raw pointer for further setup; interface pieces go through Node, while
 * world pieces set position and yaw together. Text that takes a key gets an observer holding both
 * the key and the text component. RouteFollower moves its object along a list of points in fixed
 * steps, and the recording behaviours start and stop the replay through showReplay::obj.
 */
#include "content/scenes/level_pieces.h"

#include <cmath>

#include "level/replay_rig.h"
#include "platform/physics.h"
#include "platform/replay.h"
#include "platform/time.h"
#include "social/language_handler.h"
#include "social/text_reader.h"

using engine::Button;
using engine::Image;
using engine::Sprite;
using engine::Text;

namespace content::level {

GameObject* Node(const std::string& name, Transform* parent, Vector3 position, bool shown) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform()->SetPosition(position);
    if (!shown) o->SetActive(false);
    return o;
}

Text* Label(GameObject* on, const std::string& key) {
    Text* text = on->AddComponent<Text>();
    auto* observer = on->AddComponent<UITextObserver>();
    observer->key = key;
    observer->textHolder = text;
    return text;
}

Text* LabelNode(const std::string& name, Transform* parent, Vector3 position, const std::string& key) {
    return Label(Node(name, parent, position), key);
}

Text* ValueText(const std::string& name, Transform* parent, Vector3 position, const std::string& initial) {
    Text* text = Node(name, parent, position)->AddComponent<Text>();
    text->text = initial;
    return text;
}

// The name does double duty as the object's name and the sprite lookup key, so renaming a button
// also changes its picture. An empty labelKey leaves the button without text.
GameObject* UIButton(const std::string& name, Transform* parent, Vector3 position, std::function<void()> onClick,
                     const std::string& labelKey) {
    GameObject* o = Node(name, parent, position);
    o->AddComponent<Image>()->sprite = Sprite::Named(name);
    o->AddComponent<Button>()->onClick.AddListener(std::move(onClick));
    if (!labelKey.empty()) Label(o, labelKey);
    return o;
}

GameObject* Backdrop(const std::string& name, Transform* parent) {
    GameObject* o = Node(name, parent, {640, 360, 0});
    o->AddComponent<Image>()->color = {0, 0, 0, 0.7f};
    return o;
}

GameObject* Picture(const std::string& name, Transform* parent, Vector3 position, bool shown) {
    GameObject* o = Node(name, parent, position, shown);
    o->AddComponent<Image>()->sprite = Sprite::Named(name);
    return o;
}

// Does nothing once a TextReader instance exists, so repeated calls do not stack up language
// objects.
void EnsureLanguageObject() {
    if (Localization::TextReader::Instance) return;
    GameObject* language = GameObject::Create("LanguageManager");
    language->AddComponent<Localization::TextReader>();
    language->AddComponent<LanguageHandler>();
}

std::shared_ptr<engine::Material> Paint(const std::string& name, Color color) {
    auto m = std::make_shared<engine::Material>(name);
    m->color = color;
    return m;
}

// Reuses a renderer already on the object, so dressing it twice swaps the material instead of
// adding a second renderer.
engine::Renderer* Dress(GameObject* object, std::shared_ptr<engine::Material> material) {
    auto* r = object->GetComponent<engine::Renderer>();
    if (!r) r = object->AddComponent<engine::Renderer>();
    r->SetMaterial(std::move(material));
    return r;
}

GameObject* Prop(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                 std::shared_ptr<engine::Material> material, float yawDeg) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform()->SetPositionAndRotation(center, engine::Quaternion::Euler(0, yawDeg, 0));
    o->transform()->SetLocalScale(size);
    Dress(o, std::move(material));
    return o;
}

// Unlike Prop, the size goes into the collider and the transform's scale is left alone, so
// children of a block are not stretched by it.
GameObject* Block(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                  std::shared_ptr<engine::Material> material, float yawDeg) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform()->SetPositionAndRotation(center, engine::Quaternion::Euler(0, yawDeg, 0));
    o->AddComponent<engine::BoxCollider>()->size = size;
    Dress(o, std::move(material));
    return o;
}

GameObject* Sign(const std::string& name, Transform* parent, Vector3 position, float yawDeg, const std::string& key) {
    GameObject* o = GameObject::Create(name, parent);
    o->transform()->SetPositionAndRotation(position, engine::Quaternion::Euler(0, yawDeg, 0));
    auto* mesh = o->AddComponent<engine::TextMesh>();
    auto* observer = o->AddComponent<TextObserver>();
    observer->key = key;
    observer->textHolder = mesh;
    return o;
}

// ---------------------------------------------------------------- route walker

void RouteFollower::Awake() {
    // The stop is final: nothing here clears stopped_ again.
    OnMessage("AnimatorOff", [this] { stopped_ = true; });
}

void RouteFollower::FixedUpdate() {
    // Both ways of choosing the next point need at least two: an empty route would divide by zero
    // in the loop case, and a single point would step the index past the end.
    if (stopped_ || route.size() < 2) return;
    if (!started_) {
        // Checked only until the first start; hiding the object later does not pause the walk.
        if (startWhenShown && !startWhenShown->activeInHierarchy()) return;
        started_ = true;
    }
    if (stopWhenShown && stopWhenShown->activeInHierarchy()) {
        stopped_ = true;
        return;
    }
    Transform* t = transform();
    // With speed 10 and a 0.02 s step the budget is 0.2. If the next point is 0.05 away, the
    // object lands on it and spends the other 0.15 towards the one after. The cap of 8 passes ends
    // the loop when points coincide, since a zero distance uses up no budget.
    float budget = speed * engine::Time::deltaTime();
    // A step may pass several close points; spend the whole distance of the step.
    for (int guard = 0; guard < 8 && budget > 0; ++guard) {
        const Vector3 here = t->position();
        // Takes the object's own height, so the route's y values are ignored and the walk stays
        // level.
        const Vector3 target{route[next_].x, here.y, route[next_].z};
        const Vector3 to = target - here;
        const float distance = to.magnitude();
        // A near-zero vector has no usable direction, so the old heading is kept.
        if (distance > 1e-4f) t->SetRotation(engine::Quaternion::LookRotation(to.normalized()));
        if (distance > budget) {
            t->SetPosition(here + to * (budget / distance));
            break;
        }
        t->SetPosition(target);
        budget -= distance;
        if (loop) {
            next_ = (next_ + 1) % route.size();
        } else {
            // Walks back and forth: with three points the index runs 0, 1, 2, 1, 0, 1, turning at
            // each end without repeating the end point.
            if (next_ + 1 >= route.size()) direction_ = -1;
            if (next_ == 0) direction_ = 1;
            next_ = static_cast<std::size_t>(static_cast<int>(next_) + direction_);
        }
    }
}

// ---------------------------------------------------------------- replay bindings

void RecordingCue::Begin() {
    engine::ReplayRecorder* recorder = engine::ReplayRecorder::Instance.get();
    // Existing samples also block a start, so crossing the trigger again after a recording has
    // stopped does not begin another over it.
    if (!showReplay::obj || !recorder || recorder->isRecording() || recorder->recordedSamples() > 0) return;
    showReplay::obj->StartRecording();
}

void RecordingCue::Start() {
    if (atStart) Begin();
}

void RecordingCue::OnTriggerEnter(engine::Collider& other) {
    // The tag is read from the root because the collider that enters may belong to a child part of
    // the vehicle.
    if (!atStart && other.transform()->root()->gameObject()->CompareTag("Player")) Begin();
}

void RecordingStop::OnEnable() {
    // Runs whenever this object is shown; the isRecording test makes it harmless when no recording
    // is in progress.
    if (showReplay::obj && engine::ReplayRecorder::Instance && engine::ReplayRecorder::Instance->isRecording())
        showReplay::obj->StopRecording();
}

}  // namespace content::level
