#pragma once
// Layout of interface elements: an element's rectangle, the canvas scaler's reference
// resolution, 2D colliders on interface elements, and the screen's size in pixels.
//
// Headless, the canvas is the screen (1280 x 720 unless a test sets another size) and every
// element's anchors sit at its parent's pivot, so an element's anchored position is its
// transform's local position and the layout is always up to date.
#include "platform/math.h"
#include "platform/object.h"
#include "platform/run_static.h"

namespace engine {

class RectTransform final : public Component {
public:
    enum class Axis { Horizontal, Vertical };

    [[nodiscard]] Vector2 anchoredPosition() const {
        const Vector3 p = transform()->localPosition();
        return {p.x, p.y};
    }
    void SetAnchoredPosition(Vector2 p) { transform()->SetLocalPosition({p.x, p.y, transform()->localPosition().z}); }

    // The rectangle's width and height.
    Vector2 sizeDelta;
    void SetSizeWithCurrentAnchors(Axis axis, float size) {
        if (axis == Axis::Horizontal) sizeDelta.x = size;
        else sizeDelta.y = size;
    }
};

class CanvasScaler final : public Component {
public:
    // The canvas size the interface was laid out for.
    Vector2 referenceResolution{1280, 720};
};

// A 2D collision box on an interface element (for pointer hits); a trigger takes no part in
// physics.
class BoxCollider2D final : public Component {
public:
    Vector2 size;
    bool isTrigger = false;
};

class Canvas {
public:
    // Brings every element's layout up to date; headless it always is.
    static void ForceUpdateCanvases() {}
};

class Screen {
public:
    // In pixels. Every run starts at 1280 x 720.
    [[nodiscard]] static int width() { return width_; }
    [[nodiscard]] static int height() { return height_; }
    static void SetResolution(int width, int height) {
        width_ = width;
        height_ = height;
    }

private:
    inline static RunStatic<int> width_{1280};
    inline static RunStatic<int> height_{720};
};

}  // namespace engine
