#pragma once
// User-interface state: buttons, texts, images, toggles and drop-downs as components on objects,
// and the textures and sprites they show. Headless nothing is drawn; a test or the autopilot
// reads the state and presses buttons the way a player's tap would.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace engine {

// A list of handlers invoked in the order they were added.
template <class... Args>
class UnityEvent {
public:
    void AddListener(std::function<void(Args...)> f) { handlers_.push_back(std::move(f)); }
    void RemoveAllListeners() { handlers_.clear(); }
    void Invoke(Args... args) const {
        auto copy = handlers_;  // a handler may change the list
        for (auto& h : copy) h(args...);
    }
    [[nodiscard]] std::size_t count() const { return handlers_.size(); }

private:
    std::vector<std::function<void(Args...)>> handlers_;
};

class Texture2D {
public:
    Texture2D() = default;
    Texture2D(int width, int height, std::string textureName = {})
        : name(std::move(textureName)), width_(width), height_(height) {}
    std::string name;
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] const std::vector<std::uint8_t>& encoded() const { return encoded_; }
    // Takes a PNG or JPEG file's bytes; false (and the texture unchanged) when they are neither.
    bool LoadImage(const std::vector<std::uint8_t>& bytes);

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> encoded_;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
};

class Sprite {
public:
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f});
    static std::shared_ptr<Sprite> Named(std::string name);  // an authored sprite without a texture
    std::string name;
    std::shared_ptr<Texture2D> texture;
    Rect rect;
    Vector2 pivot;
};

class Text final : public Component {
public:
    std::string text;
    Color color = Color::white();
};

// A 3D text mesh: the same state as an interface text.
class TextMesh final : public Component {
public:
    std::string text;
};

class Image final : public Component {
public:
    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();
    float fillAmount = 1;
};

class SpriteRenderer final : public Component {
public:
    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();
};

class Button final : public Component {
public:
    UnityEvent<> onClick;
    bool interactable = true;
    // What a tap does: the handlers run when the button is shown, enabled and interactable.
    // Returns whether it was pressed.
    bool Press();
};

class Toggle final : public Component {
public:
    [[nodiscard]] bool isOn() const { return isOn_; }
    void SetIsOn(bool on);  // notifies onValueChanged when the value changes
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
    bool Press();  // a tap flips it
    UnityEvent<bool> onValueChanged;
    bool interactable = true;

private:
    bool isOn_ = false;
};

class Dropdown final : public Component {
public:
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };
    std::vector<OptionData> options;
    [[nodiscard]] int value() const { return value_; }
    // Clamped to the options; notifies onValueChanged when the value changes.
    void SetValue(int value);
    void SetValueWithoutNotify(int value);
    // The selected option's text ("" with no options).
    [[nodiscard]] std::string captionText() const;
    bool Select(int value);  // what a player's choice does
    UnityEvent<int> onValueChanged;
    bool interactable = true;

private:
    int value_ = 0;
};

// A scrolling strip of pages (the cross-promotion slider and similar).
class ScrollRect final : public Component {
public:
    float horizontalNormalizedPosition = 0;
    UnityEvent<float> onValueChanged;
};

class UI {
public:
    // Presses the first shown button on an object of this name; false when none could be pressed.
    static bool PressButton(std::string_view objectName);
    // The text of the first shown text (or text mesh) on an object of this name; "" when none.
    [[nodiscard]] static std::string TextOf(std::string_view objectName);
    // Every shown, interactable button's object name, in scene order.
    [[nodiscard]] static std::vector<std::string> ShownButtons();
};

}  // namespace engine
