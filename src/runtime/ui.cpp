/*
 * Finds widgets in the current world by object name, presses or reads them, and holds the state
 * changes behind a press. A press first passes the widget's own gate (active, enabled,
 * interactable), then invokes its event or changes its value; toggle and dropdown listeners hear
 * only of real changes. Pictures are accepted by reading their header for a size, and their bytes
 * are kept encoded. Without a current world the lookups give false, empty text or an empty list.
 */
#include <algorithm>

#include "platform/ui.h"
#include "runtime/world.h"

namespace engine {
namespace {
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Width and height of a PNG (IHDR) or baseline/progressive JPEG (SOFn) file.
bool ImageSize(const std::vector<std::uint8_t>& b, int& w, int& h) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 24 bytes cover the signature (8), the chunk's length and type (4 each), then width at 16
    // and height at 20, so both reads below stay inside the buffer.
    if (b.size() >= 24 && std::equal(png, png + 8, b.begin()) && b[12] == 'I' && b[13] == 'H' && b[14] == 'D' && b[15] == 'R') {
        std::uint32_t pw = BigEndian32(b, 16), ph = BigEndian32(b, 20);
        // Checked while still unsigned: a huge value would turn negative in the cast to int.
        if (pw == 0 || ph == 0 || pw > 16384 || ph > 16384) return false;
        w = static_cast<int>(pw);
        h = static_cast<int>(ph);
        return true;
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::size_t i = 2;
        while (i + 4 <= b.size()) {
            if (b[i] != 0xFF) return false;
            std::uint8_t marker = b[i + 1];
            // A marker may be preceded by extra 0xFF fill bytes; step over one and look again.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            std::size_t len = (std::size_t{b[i + 2]} << 8) | b[i + 3];
            // The length counts its own two bytes but not the marker. Since the whole segment must
            // fit, a frame header with len of at least 7 has its bytes up to i + 8 in range.
            if (len < 2 || i + 2 + len > b.size()) return false;
            // C4, C8 and CC lie in the same range but are not frame headers, so they carry no
            // size.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof && len >= 7) {
                h = static_cast<int>((std::size_t{b[i + 5]} << 8) | b[i + 6]);
                w = static_cast<int>((std::size_t{b[i + 7]} << 8) | b[i + 8]);
                return w > 0 && h > 0;
            }
            i += 2 + len;
        }
    }
    return false;
}

// A matching name alone does not end the search: an object without an enabled T is passed over, so
// a later one of the same name can still be found.
template <class T>
T* FirstShown(std::string_view objectName) {
    World* world = World::Current();
    if (!world) return nullptr;
    T* found = nullptr;
    (void)world->FirstLiveObject([&](GameObject& o) {
        if (!o.activeInHierarchy() || o.name() != objectName) return false;
        T* c = o.GetComponent<T>();
        if (c && c->enabled()) found = c;
        return found != nullptr;
    });
    return found;
}
}  // namespace

bool Texture2D::LoadImage(const std::vector<std::uint8_t>& bytes) {
    int w = 0, h = 0;
    // On failure the texture keeps its earlier size and bytes.
    if (!ImageSize(bytes, w, h)) return false;
    width_ = w;
    height_ = h;
    encoded_ = bytes;
    return true;
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot) {
    auto s = std::make_shared<Sprite>();
    s->name = texture ? texture->name : std::string();
    s->texture = std::move(texture);
    s->rect = rect;
    s->pivot = pivot;
    return s;
}

std::shared_ptr<Sprite> Sprite::Named(std::string name) {
    auto s = std::make_shared<Sprite>();
    s->name = std::move(name);
    return s;
}

bool Button::Press() {
    if (!isActiveAndEnabled() || !interactable) return false;
    onClick.Invoke();
    return true;
}

void Toggle::SetIsOn(bool on) {
    if (on == isOn_) return;
    // Stored before the event, so a listener that sets the same value again stops at the check
    // above instead of recursing.
    isOn_ = on;
    onValueChanged.Invoke(on);
}

bool Toggle::Press() {
    if (!isActiveAndEnabled() || !interactable) return false;
    SetIsOn(!isOn_);
    return true;
}

void Dropdown::SetValue(int value) {
    // With three options, 7 becomes 2 and -1 becomes 0. An empty list needs its own case because
    // std::clamp must not get an upper bound below the lower one.
    int clamped = options.empty() ? 0 : std::clamp(value, 0, static_cast<int>(options.size()) - 1);
    if (clamped == value_) return;
    value_ = clamped;
    onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int value) {
    value_ = options.empty() ? 0 : std::clamp(value, 0, static_cast<int>(options.size()) - 1);
}

std::string Dropdown::captionText() const {
    if (value_ < 0 || value_ >= static_cast<int>(options.size())) return {};
    return options[static_cast<std::size_t>(value_)].text;
}

bool Dropdown::Select(int value) {
    if (!isActiveAndEnabled() || !interactable) return false;
    SetValue(value);
    return true;
}

bool UI::PressButton(std::string_view objectName) {
    World* world = World::Current();
    if (!world) return false;
    // A button that refuses the press does not end the search; the next object of that name gets
    // its turn.
    for (GameObject* o : world->AllObjects())
        if (o->activeInHierarchy() && o->name() == objectName)
            if (Button* b = o->GetComponent<Button>(); b && b->Press()) return true;
    return false;
}

std::string UI::TextOf(std::string_view objectName) {
    if (Text* t = FirstShown<Text>(objectName)) return t->text;
    if (TextMesh* t = FirstShown<TextMesh>(objectName)) return t->text;
    return {};
}

std::vector<std::string> UI::ShownButtons() {
    std::vector<std::string> out;
    World* world = World::Current();
    if (!world) return out;
    for (GameObject* o : world->AllObjects())
        if (o->activeInHierarchy())
            if (Button* b = o->GetComponent<Button>(); b && b->enabled() && b->interactable) out.push_back(o->name());
    return out;
}

}  // namespace engine
