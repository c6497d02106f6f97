#pragma once
// Drawing a world and its pages with OpenGL 3.3 core through SDL2, and the interface with Dear
// ImGui. A Surface is where frames go: a window on the desktop, or an off-screen one (SDL's
// off-screen video driver on Mesa's EGL: no display needed). Where there is no GPU, Mesa's
// software rasteriser does the work.
//
// The renderer reads a SceneView and a PageView (collected from the world beforehand) and an
// overlay of what the device shows (toasts, dialogs, a hint line); it never touches the world.
// The world is drawn from buffers and textures made once (unit shapes, each mesh, the ground's
// texture, the sky's grid), with what is off screen culled and one program per surface kind,
// so that a software rasteriser spends its time on pixels rather than on calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/page_view.h"
#include "render/scene_view.h"

struct SDL_Window;

namespace render {

class Surface {
public:
    enum class Kind { Window, Offscreen };
    // Opens a surface of `width` x `height` pixels with an OpenGL 3.3 core context made current.
    // Null, with the reason in `why`, when there is no video driver or no such OpenGL.
    static std::unique_ptr<Surface> Open(Kind kind, int width, int height, const std::string& title, std::string* why);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    [[nodiscard]] SDL_Window* window() const { return window_; }
    [[nodiscard]] Kind kind() const { return kind_; }
    // The drawable size in pixels (a window may have been resized).
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;
    // The OpenGL renderer's name (e.g. "llvmpipe ...").
    [[nodiscard]] std::string rendererName() const;
    // Shows the frame drawn (windows).
    void Present();
    // Waits until every drawing command given so far has been carried out (timing).
    void Finish();
    // The frame drawn so far, RGBA rows from the top.
    [[nodiscard]] std::vector<std::uint8_t> ReadPixels() const;

private:
    Surface() = default;
    Kind kind_ = Kind::Offscreen;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
};

// What the device shows over the game.
struct DialogBox {
    std::string title, message, yes, no;
};
// A full-screen advert as the device shows it: a card naming the network and the advert's kind,
// with the seconds it has left.
struct AdvertCard {
    std::string network, what;
    double secondsLeft = 0;
};
// The heads-up display over a level: the driven vehicle's speed, the player's cash, the prompt
// for what a key does now, and a pointer to where the level wants the player to go.
struct Hud {
    bool shown = false;
    bool driving = false;
    int speedKmh = 0;
    std::string gear;
    std::string cash;    // "" for none
    std::string prompt;  // e.g. "E  DRIVE"; drawn above `promptAt` when it is set
    ScreenRect promptAt;
    // The place to go (a mission's start marker, the thief to catch): a pointer with its name and
    // distance at the top of the screen, and a mark on the map (at its edge when it is off the map).
    bool hasGoal = false;
    engine::Vector3 goal;
    std::string goalName;
    // A mark over the goal itself where the camera sees it (drawn over the player's own vehicle,
    // which can hide a goal straight ahead); for a goal with no sign of its own.
    bool markGoal = false;
};
struct Overlay {
    Hud hud;
    std::vector<std::string> toasts;  // newest last
    std::vector<DialogBox> dialogs;   // the topmost last
    std::vector<AdvertCard> adverts;  // full-screen adverts up now
    bool exitPage = false;            // the exit web page is on screen
    bool loading = false;             // the device's blocking loading indicator
    std::string hint;                 // a help line at the bottom
    std::string caption;              // a banner naming the moment (pictures of a run)
    std::string status;               // a line at the top left (frame rate and times)
    std::optional<ScreenRect> focus;  // the button the keyboard's Enter presses, ringed

    // Whether the device's own screens cover the game (nothing under them takes a tap).
    [[nodiscard]] bool Covers() const { return !dialogs.empty() || !adverts.empty() || exitPage || loading; }
};

// A button of the device's screens: a dialog's answer ("yes", "no") or the exit page's action
// ("close", "no", "rateit").
struct OverlayButton {
    enum class Target { Dialog, ExitPage } target = Target::Dialog;
    std::string action, caption;
    ScreenRect rect;
};
// Where the overlay's buttons are on a screen of `width` x `height` pixels: the topmost
// dialog's, else the exit page's. The drawing and the window's clicks both use it.
[[nodiscard]] std::vector<OverlayButton> OverlayButtons(const Overlay& overlay, int width, int height);
// The topmost overlay button under a screen point, or null.
[[nodiscard]] const OverlayButton* HitOverlay(const std::vector<OverlayButton>& buttons, float x, float y);

// What the last frame cost the world's drawing: draw calls (the sky and the shadow map's
// casters included), program switches, items left out as off screen, and shadow casters drawn.
struct RenderStats {
    int drawCalls = 0;
    int programChanges = 0;
    int culled = 0;
    int shadowCasters = 0;
};

class Renderer {
public:
    // Takes the surface's context; the surface outlives the renderer.
    explicit Renderer(Surface& surface);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one frame: the world, then the pages, then the overlay.
    void Draw(const SceneView& scene, const PageView& pages, const Overlay& overlay);
    // The page texts of the last frame drawn that do not fit their boxes (they were shrunk below
    // two thirds of their size or still reach past the box), one line each.
    [[nodiscard]] const std::vector<std::string>& TextFaults() const;
    [[nodiscard]] const RenderStats& Stats() const;
    // Shadows from the sun's depth map (on), or soft patches under the vehicles (off, the default).
    void SetShadowMap(bool on);
    [[nodiscard]] bool ShadowMap() const;
    // What the last frame drew over the pages that runs into them: a floating label or a HUD box
    // over a page element, a HUD box touching a button, or a floating label under a HUD box. One
    // line each.
    [[nodiscard]] std::vector<std::string> OverlayFaults(const PageView& pages) const;
    // The floating labels and HUD boxes the last frame drew over the pages: what each is
    // ("the floating label \"MISSION\"", "the HUD's pointer") and where.
    [[nodiscard]] std::vector<std::pair<std::string, ScreenRect>> OverlayBoxes() const;
    // Hands a window's event to the interface layer (hover, text input); false for none.
    void ProcessEvent(const void* sdlEvent);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes RGBA pixels (rows from the top) as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace render
