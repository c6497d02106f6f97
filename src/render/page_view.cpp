#include "render/page_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/object.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/ui_layout.h"
#include "runtime/world.h"

namespace render {
namespace {

using engine::GameObject;
using engine::Vector2;

constexpr Vector2 kButton{128, 52};     // a captioned button's plate
constexpr Vector2 kIconButton{72, 72};  // a button that is only its picture
constexpr Vector2 kPicture{120, 120};
constexpr Vector2 kDropdown{150, 44};
constexpr Vector2 kToggle{44, 44};
constexpr Vector2 kDot{20, 20};
constexpr float kPanelPadding = 18;
constexpr float kTextUnit = 18;                  // canvas units per line of text
constexpr float kCharWidth = kTextUnit * 0.55f;  // a character's mean advance
constexpr float kTextColumn = 880;               // a long text wraps at this width
constexpr float kButtonColumn = 240;             // and on a button at this one

struct Canvas {
    Vector2 reference{1280, 720};
};

// Either sign is enough: a parentless object named "Canvas" needs no scaler, and one with a scaler
// may have any name.
bool IsCanvasRoot(const GameObject& o) {
    return o.transform()->parent() == nullptr && (o.name() == "Canvas" || o.GetComponent<engine::CanvasScaler>());
}

template <class T>
T* Enabled(const GameObject& o) {
    T* c = o.GetComponent<T>();
    return c && c->enabled() ? c : nullptr;
}

// An element in canvas units: centre and size; origin at the lower left.
struct CanvasBox {
    float cx = 0, cy = 0, w = 0, h = 0;
};

// Code points in [begin, end).
std::size_t CodePoints(std::string::const_iterator begin, std::string::const_iterator end) {
    std::size_t n = 0;
    for (auto it = begin; it != end; ++it)
        if ((static_cast<unsigned char>(*it) & 0xC0) != 0x80) ++n;
    return n;
}

// The lines a text takes when it wraps between words at `column` canvas units (never inside a
// word), and the widest of them.
struct TextBlock {
    int lines = 1;
    float width = 0;
};
TextBlock Wrap(const std::string& text, float column) {
    const auto perLine = static_cast<std::size_t>(std::max(1.0f, column / kCharWidth));
    TextBlock block{0, 0};
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // One paragraph, greedily filled word by word.
        std::size_t line = 0;
        std::size_t at = start;
        ++block.lines;
        while (at < end) {
            std::size_t next = text.find(' ', at);
            if (next == std::string::npos || next > end) next = end;
            const std::size_t word =
                CodePoints(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(next));
            if (line > 0 && line + 1 + word > perLine) {
                block.width = std::max(block.width, static_cast<float>(line) * kCharWidth);
                ++block.lines;
                line = word;
            } else {
                line += (line > 0 ? 1 : 0) + word;
            }
            at = next + 1;
        }
        block.width = std::max(block.width, static_cast<float>(line) * kCharWidth);
        start = end + 1;
    }
    block.lines = std::max(block.lines, 1);
    return block;
}

class Collector {
public:
    // The two axes scale separately, so a canvas with another aspect ratio is stretched to fill
    // the screen: 1920 pixels over 1280 units gives 1.5 across, whatever the height gives. The
    // view's scale keeps the vertical factor of the canvas collected last.
    Collector(PageView& out, Canvas canvas) : out_(out), canvas_(canvas) {
        sx_ = static_cast<float>(out.width) / canvas.reference.x;
        sy_ = static_cast<float>(out.height) / canvas.reference.y;
        out.scale = sy_;
    }

    // Depth first in sibling order: later siblings draw over earlier ones. Returns the canvas
    // extent of what was collected below `o` (for panels that frame their children).
    bool Walk(const GameObject& o, CanvasBox* extent, int owner = -1) {
        if (!o.activeInHierarchy()) return false;
        const std::size_t at = out_.elements.size();
        const bool self = Add(o, owner);
        CanvasBox children;
        bool any = false;
        // Texts on a button wrap at the button's width, not the page's.
        const float column = column_;
        if (self && out_.elements[at].kind == ElementKind::Button) column_ = kButtonColumn;
        for (engine::Transform* child : o.transform()->children()) {
            CanvasBox box;
            if (Walk(*child->gameObject(), &box, self ? static_cast<int>(at) : owner)) {
                children = any ? Union(children, box) : box;
                any = true;
            }
        }
        column_ = column;
        if (self && pendingFrame_.count(at)) {
            // A picture or a caption-less button framing its children grows to hold them.
            PageElement& e = out_.elements[at];
            e.holdsContent = any;
            if (any) {
                const CanvasBox own = ToCanvas(e.rect);
                const CanvasBox grown = Union(own, Pad(children));
                e.rect = ToScreen(grown);
            }
        }
        if (!extent) return self || any;
        if (self) {
            const CanvasBox own = ToCanvas(out_.elements[at].rect);
            *extent = any ? Union(own, children) : own;
        } else if (any) {
            *extent = children;
        }
        return self || any;
    }

private:
    static CanvasBox Union(const CanvasBox& a, const CanvasBox& b) {
        const float l = std::min(a.cx - a.w / 2, b.cx - b.w / 2), r = std::max(a.cx + a.w / 2, b.cx + b.w / 2);
        const float d = std::min(a.cy - a.h / 2, b.cy - b.h / 2), u = std::max(a.cy + a.h / 2, b.cy + b.h / 2);
        return {(l + r) / 2, (d + u) / 2, r - l, u - d};
    }
    static CanvasBox Pad(const CanvasBox& b) { return {b.cx, b.cy, b.w + 2 * kPanelPadding, b.h + 2 * kPanelPadding}; }
    // Canvas y runs up from the bottom and screen y runs down from the top, so the box's upper
    // edge becomes the screen y. With a reference height of 720, a box centred at 700 and 40 high
    // starts at y = 0. ToCanvas is the exact reverse, and the two must change together.
    ScreenRect ToScreen(const CanvasBox& b) const {
        return {(b.cx - b.w / 2) * sx_, (canvas_.reference.y - (b.cy + b.h / 2)) * sy_, b.w * sx_, b.h * sy_};
    }
    CanvasBox ToCanvas(const ScreenRect& r) const {
        const float w = r.width / sx_, h = r.height / sy_;
        const float left = r.x / sx_, top = canvas_.reference.y - r.y / sy_;
        return {left + w / 2, top - h / 2, w, h};
    }

    bool Add(const GameObject& o, int owner) {
        const auto* image = Enabled<engine::Image>(o);
        const auto* button = Enabled<engine::Button>(o);
        const auto* text = Enabled<engine::Text>(o);
        const auto* toggle = Enabled<engine::Toggle>(o);
        const auto* dropdown = Enabled<engine::Dropdown>(o);
        if (!image && !button && !text && !toggle && !dropdown) return false;

        PageElement e;
        e.name = o.name();
        e.owner = owner;
        e.object = engine::Ref<GameObject>(const_cast<GameObject*>(&o));
        const engine::Vector3 p = o.transform()->position();
        Vector2 size;
        bool frames = false;
        if (toggle) {
            // A tick box may carry a button for its tap: it shows as what it is.
            e.kind = ElementKind::Toggle;
            e.interactable = toggle->interactable;
            e.on = toggle->isOn();
            e.text = text ? text->text : std::string();
            size = kToggle;
        } else if (button) {
            e.kind = ElementKind::Button;
            e.interactable = button->interactable;
            e.text = text ? text->text : std::string();
            // A long caption wraps onto a second line of the plate (menus set buttons 140 apart).
            size = e.text.empty() ? kIconButton : kButton;
            frames = e.text.empty();
        } else if (dropdown) {
            e.kind = ElementKind::Dropdown;
            e.interactable = dropdown->interactable;
            e.text = dropdown->captionText();
            size = kDropdown;
        } else if (image) {
            const bool named = image->sprite != nullptr;
            e.kind = named ? ElementKind::Picture : ElementKind::Panel;
            if (named) {
                size = kPicture;
                frames = true;
                // A frame holding a camera shows that camera's view (a map from above).
                for (engine::Transform* child : o.transform()->children())
                    if (const auto* camera = Enabled<engine::Camera>(*child->gameObject());
                        camera && child->gameObject()->activeInHierarchy()) {
                        e.mapEye = child->position();
                        e.mapFov = camera->fieldOfView;
                        frames = false;
                        break;
                    }
            } else if (std::fabs(p.x - canvas_.reference.x / 2) < 1 && std::fabs(p.y - canvas_.reference.y / 2) < 1) {
                size = canvas_.reference;  // a backdrop or an overlay over the whole screen
            } else {
                size = kDot;
            }
            e.text = text ? text->text : std::string();
        } else {
            e.kind = ElementKind::Text;
            e.text = text->text;
            if (e.text.empty()) return false;
            const TextBlock block = Wrap(e.text, column_);
            size = {block.width + 8, kTextUnit * 1.5f * static_cast<float>(block.lines)};
        }
        if (image) {
            e.color = image->color;
            e.fill = image->fillAmount;
            if (image->sprite) {
                e.sprite = image->sprite->name;
                e.hasTexture = image->sprite->texture && image->sprite->texture->width() > 0;
            }
        } else if (text) {
            e.color = text->color;
        }
        if (const auto* rt = o.GetComponent<engine::RectTransform>(); rt && rt->sizeDelta.x > 0 && rt->sizeDelta.y > 0) {
            size = rt->sizeDelta;
            frames = false;
        }
        // Scale is how pages pop in and out (a page scaled to nothing is not on the screen).
        const engine::Vector3 scale = o.transform()->lossyScale();
        size = {size.x * std::fabs(scale.x), size.y * std::fabs(scale.y)};
        if (size.x < 0.5f || size.y < 0.5f) return false;
        e.rect = ToScreen({p.x, p.y, size.x, size.y});
        if (frames) pendingFrame_.insert(out_.elements.size());
        out_.elements.push_back(std::move(e));
        return true;
    }

    PageView& out_;
    Canvas canvas_;
    float column_ = kTextColumn;
    float sx_ = 1, sy_ = 1;
    struct IndexSet {
        std::vector<std::size_t> v;
        void insert(std::size_t i) { v.push_back(i); }
        [[nodiscard]] bool count(std::size_t i) const { return std::find(v.begin(), v.end(), i) != v.end(); }
    } pendingFrame_;
};

}  // namespace

const PageElement* PageView::TopAt(float x, float y) const {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (it->covered || !it->rect.Contains(x, y)) continue;
        // Texts let a touch through; every picture, plate and backdrop catches it.
        if (it->kind == ElementKind::Text) continue;
        if (it->kind == ElementKind::Panel && it->color.a <= 0.01f) continue;
        return &*it;
    }
    return nullptr;
}

const PageElement* PageView::Hit(float x, float y) const {
    const PageElement* e = TopAt(x, y);
    return e && (e->kind == ElementKind::Button || e->kind == ElementKind::Toggle || e->kind == ElementKind::Dropdown) ? e
                                                                                                                       : nullptr;
}

bool PageView::Within(int i, int j) const {
    const auto n = static_cast<int>(elements.size());
    if (i < 0 || i >= n) return false;
    for (int at = elements[static_cast<std::size_t>(i)].owner; at >= 0 && at < n;
         at = elements[static_cast<std::size_t>(at)].owner)
        if (at == j) return true;
    return false;
}

bool PageView::PageInFront() const { return backdrop >= 0; }

namespace {

bool Takes(const PageElement& e) {
    return e.kind == ElementKind::Button || e.kind == ElementKind::Toggle || e.kind == ElementKind::Dropdown;
}

// A full-screen panel a page lays under itself (opaque enough to hide what is under it).
bool IsBackdrop(const PageElement& e, float w, float h) {
    return e.kind == ElementKind::Panel && e.color.a >= 0.5f && e.rect.width >= w - 1 && e.rect.height >= h - 1;
}

// An element covers what lies wholly under it when it is opaque enough to hide it.
bool Hides(const PageElement& top, const PageElement& under) {
    const bool opaque = (top.kind == ElementKind::Panel && top.color.a >= 0.5f) || top.kind == ElementKind::Picture;
    if (!opaque) return false;
    const ScreenRect& t = top.rect;
    const ScreenRect& u = under.rect;
    return u.x >= t.x - 0.5f && u.y >= t.y - 0.5f && u.x + u.width <= t.x + t.width + 0.5f &&
           u.y + u.height <= t.y + t.height + 0.5f;
}

// How far two rectangles overlap along x and y (negative: the gap between them).
float OverlapX(const ScreenRect& a, const ScreenRect& b) { return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x); }
float OverlapY(const ScreenRect& a, const ScreenRect& b) { return std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y); }
bool Contains(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f && inner.x + inner.width <= outer.x + outer.width + 0.5f &&
           inner.y + inner.height <= outer.y + outer.height + 0.5f;
}

// Whether an element shows something (a text, a plate, a picture), as opposed to a backdrop.
bool Shows(const PageElement& e, float w, float h) {
    if (e.kind == ElementKind::Panel)
        return !e.text.empty() || (e.color.a > 0.01f && !(e.rect.width >= w - 1 && e.rect.height >= h - 1));
    return true;
}

}  // namespace

std::string Describe(const PageElement& e) {
    char at[96];
    std::snprintf(at, sizeof at, " at (%.0f, %.0f) %.0f x %.0f", e.rect.x, e.rect.y, e.rect.width, e.rect.height);
    return e.name + (e.text.empty() ? "" : " \"" + e.text + "\"") + at;
}

std::vector<std::string> LayoutFaults(const PageView& pages) {
    std::vector<std::string> faults;
    const std::size_t n = pages.elements.size();
    std::vector<bool> visible(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        if (pages.elements[i].covered) visible[i] = false;
        for (std::size_t j = i + 1; j < n && visible[i]; ++j)
            if (!pages.elements[j].covered && Hides(pages.elements[j], pages.elements[i])) visible[i] = false;
    }
    constexpr float kSlack = 2;  // pixels of touching edges that are not an overlap
    const auto w = static_cast<float>(pages.width), h = static_cast<float>(pages.height);
    for (std::size_t i = 0; i < n; ++i) {
        if (!visible[i]) continue;
        const PageElement& e = pages.elements[i];
        if (e.rect.x < -kSlack || e.rect.y < -kSlack || e.rect.x + e.rect.width > w + kSlack ||
            e.rect.y + e.rect.height > h + kSlack)
            faults.push_back("off the screen: " + Describe(e));
        if (!Shows(e, w, h)) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            const PageElement& o = pages.elements[j];
            if (!visible[j] || !Shows(o, w, h)) continue;
            if (OverlapX(e.rect, o.rect) <= kSlack || OverlapY(e.rect, o.rect) <= kSlack) continue;
            const int a = static_cast<int>(i), b = static_cast<int>(j);
            // An element lies on the frame or plate it belongs to.
            if (pages.Within(a, b) || pages.Within(b, a)) continue;
            const bool eText = e.kind == ElementKind::Text, oText = o.kind == ElementKind::Text;
            const bool ePicture = e.kind == ElementKind::Picture || e.kind == ElementKind::Panel;
            const bool oPicture = o.kind == ElementKind::Picture || o.kind == ElementKind::Panel;
            if (Takes(e) && Takes(o)) faults.push_back("overlapping buttons: " + Describe(e) + " and " + Describe(o));
            else if (eText && oText) faults.push_back("overlapping texts: " + Describe(e) + " and " + Describe(o));
            else if ((eText && Takes(o)) || (oText && Takes(e)))
                faults.push_back("a text runs into a button: " + Describe(e) + " and " + Describe(o));
            else if ((eText && oPicture) || (oText && ePicture))
                faults.push_back("a text over a picture it is not on: " + Describe(e) + " and " + Describe(o));
            else if ((ePicture && Takes(o) && !Contains(e.rect, o.rect)) || (oPicture && Takes(e) && !Contains(o.rect, e.rect)))
                faults.push_back("a picture covers part of a button: " + Describe(e) + " and " + Describe(o));
        }
    }
    return faults;
}

const PageElement* ClashWith(const PageView& pages, const ScreenRect& box, float gap) {
    const auto w = static_cast<float>(pages.width), h = static_cast<float>(pages.height);
    for (const PageElement& e : pages.elements) {
        if (e.covered || !Shows(e, w, h)) continue;
        const float margin = Takes(e) ? gap : 0;
        if (OverlapX(e.rect, box) > -margin && OverlapY(e.rect, box) > -margin &&
            (margin > 0 || (OverlapX(e.rect, box) > 0 && OverlapY(e.rect, box) > 0)))
            return &e;
    }
    return nullptr;
}

// When several elements share a name, the one drawn first is returned.
const PageElement* PageView::Find(const std::string& name) const {
    for (const PageElement& e : elements)
        if (e.name == name) return &e;
    return nullptr;
}

PageView CollectPages(const engine::World& world, int screenWidth, int screenHeight) {
    PageView view;
    view.width = screenWidth;
    view.height = screenHeight;
    for (GameObject* o : world.AllObjects()) {
        // Every root holds pages: a canvas with its scaler's layout, and any other root's
        // interface elements (a mission's briefing and countdown) on the default layout.
        if (o->transform()->parent() != nullptr || !o->activeInHierarchy()) continue;
        Canvas canvas;
        if (const auto* scaler = IsCanvasRoot(*o) ? o->GetComponent<engine::CanvasScaler>() : nullptr;
            scaler && scaler->referenceResolution.x > 0 && scaler->referenceResolution.y > 0)
            canvas.reference = scaler->referenceResolution;
        Collector collector(view, canvas);
        collector.Walk(*o, nullptr);
    }
    // The last page to lay a backdrop over the whole screen is in front: the rest of the pages,
    // on its canvas or another, are under it (the world behind still shows, dimmed).
    const auto w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    for (std::size_t i = view.elements.size(); i-- > 0;)
        if (IsBackdrop(view.elements[i], w, h) && view.elements[i].object) {
            view.backdrop = static_cast<int>(i);
            const engine::Transform* page = view.elements[i].object->transform()->parent();
            for (PageElement& e : view.elements) {
                const engine::Transform* t = e.object ? e.object->transform() : nullptr;
                e.covered = !(page ? t && (t == page || t->IsChildOf(*page)) : &e == &view.elements[i]);
            }
            break;
        }
    return view;
}

// Returns the name of the element whose component accepted the press, or an empty string for a
// miss, a vanished object or a refused press. The view is a snapshot, so the reference is tested
// and the component looked up again before use.
std::string Click(const PageView& pages, float x, float y) {
    const PageElement* e = pages.Hit(x, y);
    if (!e || !e->object) return {};
    GameObject* o = e->object.get();
    bool pressed = false;
    switch (e->kind) {
        case ElementKind::Button:
            if (auto* b = o->GetComponent<engine::Button>()) pressed = b->Press();
            break;
        case ElementKind::Toggle:
            if (auto* t = o->GetComponent<engine::Toggle>()) pressed = t->Press();
            break;
        // An empty option list is skipped, since the remainder by its size would divide by zero.
        // With 3 options, value 2 moves to (2 + 1) % 3 = 0.
        case ElementKind::Dropdown:
            // A click moves the choice on to the next option, round to the first.
            if (auto* d = o->GetComponent<engine::Dropdown>(); d && !d->options.empty())
                pressed = d->Select((d->value() + 1) % static_cast<int>(d->options.size()));
            break;
        default: break;
    }
    return pressed ? e->name : std::string();
}

}  // namespace render
