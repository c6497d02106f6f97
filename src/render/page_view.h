#pragma once
// The interface pages as the screen shows them: every shown element under a canvas, with its
// rectangle in screen pixels, in drawing order (scene order: later elements are on top).
//
// Layout: the canvas is laid out for its scaler's reference resolution (1280 x 720 without one),
// origin at the lower left; an element's canvas position is its transform's world x and y, and
// the canvas is stretched over the screen. An element's size is its RectTransform's when it has
// one with a size; otherwise it follows from what it is (see ElementSize in page_view.cpp): a
// button's plate, a drop-down's field, a full-screen backdrop, a text's own extent.
//
// Collecting reads only; Hit() finds what a click at a screen point lands on, and Click() does what
// a player's tap on it does (through the same Press/Select calls the game's input path uses).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/ref.h"

namespace engine {
class World;
class GameObject;
}  // namespace engine

namespace render {

struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;  // top-left origin, pixels
    [[nodiscard]] bool Contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    [[nodiscard]] float centerX() const { return x + width / 2; }
    [[nodiscard]] float centerY() const { return y + height / 2; }
};

enum class ElementKind { Panel, Picture, Button, Text, Toggle, Dropdown };

struct PageElement {
    ElementKind kind = ElementKind::Panel;
    std::string name;  // the object's
    ScreenRect rect;
    engine::Color color = engine::Color::white();
    std::string text;           // a button's caption, a text, a drop-down's choice
    std::string sprite;         // a picture's sprite name
    float fill = 1;             // an image's fill amount
    bool interactable = true;   // buttons, toggles, drop-downs
    bool on = false;            // toggles
    bool hasTexture = false;    // a picture whose sprite carries a loaded texture
    bool holdsContent = false;  // a picture or caption-less button grown to frame shown children
    // Under a page that fills the screen with its backdrop: not drawn, takes no tap.
    bool covered = false;
    bool held = false;       // a pad the player holds down now (set by the window)
    engine::Vector2 heldAt;  // where it is held, in screen pixels
    // The nearest collected element above this one in the hierarchy (its frame, its page), or -1.
    int owner = -1;
    // A picture holding a camera (a map's view from above): where the camera is and its view
    // angle in degrees; `mapFov` is 0 for other elements.
    engine::Vector3 mapEye;
    float mapFov = 0;
    // A picture of a vehicle (the subscription page's offered one), drawn from the side in its
    // proportions and paint with its model's name; set by whoever knows the vehicle (the window).
    struct VehicleLook {
        std::string model;
        engine::Vector3 size;  // the chassis box: across, up, along (metres)
        engine::Color paint;
    };
    std::optional<VehicleLook> vehicle;
    engine::Ref<engine::GameObject> object;
};

struct PageView {
    int width = 1280, height = 720;  // the screen
    float scale = 1;                 // screen pixels per canvas unit (vertical)
    std::vector<PageElement> elements;
    int backdrop = -1;  // the backdrop of the page in front (see CollectPages), or -1

    // The topmost button, toggle or drop-down under a screen point, or null.
    [[nodiscard]] const PageElement* Hit(float x, float y) const;
    // The topmost drawn element that catches a touch at a screen point (a button, a picture, an
    // opaque panel; texts let it through), or null.
    [[nodiscard]] const PageElement* TopAt(float x, float y) const;
    // Whether element `i` lies under element `j` in the hierarchy (j is i's owner, or its owner's).
    [[nodiscard]] bool Within(int i, int j) const;
    // Whether a page with a full-screen backdrop is up (it covers the pages under it).
    [[nodiscard]] bool PageInFront() const;
    // The element of an object of this name (the first shown one), or null.
    [[nodiscard]] const PageElement* Find(const std::string& name) const;
};

// What is wrong with the pages' layout, one line each: visible buttons (buttons, toggles and
// drop-downs no opaque element covers) that overlap each other; visible elements reaching outside
// the screen; texts running into other texts or buttons they do not belong to; pictures covering
// part of a button; and page elements seen through a see-through page over them (a page's content
// laid over another page's, with no backdrop that covers it). Texts that do not fit their boxes,
// and what the drawing adds over the pages (floating labels, the HUD), are found where they are
// drawn (Renderer::TextFaults, Renderer::OverlayFaults).
[[nodiscard]] std::vector<std::string> LayoutFaults(const PageView& pages);

// The drawn page element a box drawn over the pages (the HUD's, a floating label's) runs into: one
// it overlaps (a text, a button, a picture; not a backdrop), or a button it comes nearer to than
// `gap` pixels. Null when there is none.
[[nodiscard]] const PageElement* ClashWith(const PageView& pages, const ScreenRect& box, float gap);
// "<element> at (x, y) w x h", for fault lines.
[[nodiscard]] std::string Describe(const PageElement& e);

// Collects the pages. A page that fills the screen with its backdrop (a full-screen panel of
// alpha 0.5 or more) is in front of every other page: what the other pages show is marked
// covered, whichever canvas it is on.
[[nodiscard]] PageView CollectPages(const engine::World& world, int screenWidth, int screenHeight);

// A click at a screen point: the element hit gets the tap a finger would give it. Returns the name
// of what was pressed, or "" when the click hit nothing that takes taps.
std::string Click(const PageView& pages, float x, float y);

}  // namespace render
