#pragma once
// Seeing a session: `stuntline window` (the game in a desktop window, played with keyboard and
// mouse or shown by the autopilot) and `--shots DIR` (pictures of any run, rendered off screen,
// with a contact sheet of its key moments).
//
// Both only look at the world between frames and inject input the way a player would; without
// them the program is the headless one, unchanged. Shown or not, a session prints the same
// transcript: pictures are taken of frames, never change them.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/autopilot.h"
#include "app/transcript.h"
#include "app/views.h"
#include "render/page_view.h"
#include "render/pictures.h"
#include "render/renderer.h"
#include "render/sound.h"

namespace engine {
class World;
}
namespace sandbox {
class NativeSupportLibrary;
}

namespace app {

// A window or off-screen surface showing the current world: the renderer plus what the device
// shows over the game (toasts, dialogs).
class GameView {
public:
    static std::unique_ptr<GameView> Open(render::Surface::Kind kind, int width, int height,
                                          sandbox::NativeSupportLibrary* device, std::string* why);
    ~GameView();

    // Draws the world as it is now; `caption` names the moment (pictures), `hint` helps a player.
    void Draw(const std::string& caption = {}, const std::string& hint = {});
    void Present();
    // The frame-rate overlay (frames per second, the renderer's milliseconds) on or off.
    void ToggleStats() { stats_ = !stats_; }
    // Seconds each drawn frame took to collect, draw and show, in order.
    [[nodiscard]] const std::vector<float>& drawSeconds() const { return drawSeconds_; }
    [[nodiscard]] render::Picture Capture() const;
    [[nodiscard]] const render::PageView& pages() const { return pages_; }
    // What the device showed over the game in the last frame drawn.
    [[nodiscard]] const render::Overlay& overlay() const { return overlay_; }
    // The world's signs and plates the last frame drawn read out (where they stand).
    [[nodiscard]] const std::vector<render::WorldLabel>& labels() const { return labels_; }
    // A line at the top left (the frame-rate overlay); empty for none.
    void SetStatus(std::string status) { status_ = std::move(status); }
    // The pads the player holds down (drawn lit), and where each is held (screen pixels).
    struct HeldPad {
        std::string name;
        float x = 0, y = 0;
    };
    void SetHeld(std::vector<HeldPad> pads) { held_ = std::move(pads); }
    // The button the keyboard has in focus (ringed; "" for none).
    void SetFocus(std::string button) { focus_ = std::move(button); }
    [[nodiscard]] render::Surface& surface() { return *surface_; }
    [[nodiscard]] render::Renderer& renderer() { return *renderer_; }
    [[nodiscard]] sandbox::NativeSupportLibrary* device() const { return device_; }
    // The sound of what is drawn (the desktop window has it; pictures do not). Null without.
    void EnableSound(bool muted) { sound_ = std::make_unique<render::Sound>(muted); }
    [[nodiscard]] render::Sound* sound() const { return sound_.get(); }

private:
    GameView() = default;
    void FollowToasts();

    std::unique_ptr<render::Surface> surface_;
    std::unique_ptr<render::Renderer> renderer_;
    std::unique_ptr<render::Sound> sound_;
    sandbox::NativeSupportLibrary* device_ = nullptr;
    render::PageView pages_;
    render::Overlay overlay_;
    std::vector<render::WorldLabel> labels_;
    std::vector<HeldPad> held_;
    std::string focus_;
    std::string status_;
    std::vector<float> drawSeconds_;
    bool stats_ = false;
    double soundAt_ = -1;                                           // unscaled time of the last sound update
    double lastDrawAt_ = -1, frameInterval_ = 0, drawAverage_ = 0;  // seconds, smoothed
    std::size_t eventsSeen_ = 0;
    struct Toast {
        std::string text;
        double until = 0;
    };
    std::vector<Toast> toasts_;
};

// The desktop window's player: reads the window's events before each frame and turns them into
// the game's input (keys held and released, taps on the pages, answers to the device's dialogs).
class WindowInput {
public:
    explicit WindowInput(GameView& view) : view_(view) {}
    // Handles every waiting event; false once the window has been closed.
    bool Pump();
    [[nodiscard]] bool closed() const { return closed_; }

private:
    // A pointer (the mouse, or one finger) going down, moving and coming up, in drawable pixels.
    void PointerDown(std::int64_t pointer, float px, float py);
    void PointerMoved(std::int64_t pointer, float px, float py);
    void PointerUp(std::int64_t pointer);
    void Key(int sdlKey, bool down);
    // Tab and Shift+Tab: the keyboard's focus to the next or previous button a tap could reach,
    // in reading order; Enter presses it as a tap at its middle would.
    void MoveFocus(int step);
    [[nodiscard]] const render::PageElement* Focused() const;
    // A tap at a point of the screen; true when the game took it (its pointer button is down).
    bool Click(float px, float py);
    // The driving pads and the walking joystick held now, as the game's axes.
    void ApplyHolds();
    [[nodiscard]] std::pair<float, float> WindowToPixels(float x, float y) const;

    GameView& view_;
    bool closed_ = false;
    // A pointer held on a pad: the pad's name and where the pointer is.
    struct Hold {
        std::int64_t pointer = 0;
        std::string pad;
        float x = 0, y = 0;
    };
    std::vector<Hold> holds_;
    std::optional<std::int64_t> clicking_;       // the pointer whose tap holds the game's Mouse0
    std::string focus_;                          // the button the keyboard has in focus, "" for none
    bool entering_ = false;                      // Enter is down on it
    bool steering_ = false, pedalling_ = false;  // the axes these holds set
};

// Pictures of a run: a PNG every `every` seconds of game time and at every key moment (a scene
// load, a page shown, the start line, the landing, the result), named by scene and time, and at
// the end a contact sheet of the key moments. The moments are read from the transcript's lines;
// a page's picture waits until its pieces have slid and popped in (a few seconds at most).
class RunPictures {
public:
    RunPictures(GameView& view, const Transcript& transcript, std::string dir, double every);
    // After a frame: takes the picture when one is due.
    void AfterFrame();
    // The last picture and the contact sheet; returns the sheet's path ("" when none was written,
    // with the reason in `why`).
    std::string Finish(std::string* why);
    [[nodiscard]] int written() const { return written_; }

    // Whether a transcript line is a key moment of the session.
    static bool IsKeyMoment(const TranscriptLine& line);

private:
    void Take(const std::string& caption, bool key);

    GameView& view_;
    const Transcript& transcript_;
    std::string dir_;
    double every_;
    double nextAt_ = 0;
    std::size_t linesSeen_ = 0;
    // Whether no shown page element is still sliding or popping in.
    [[nodiscard]] bool PagesSettled() const;

    std::string pendingCaption_;  // key moments waiting for their picture
    double pendingAt_ = 0;
    double settleBy_ = 0;         // a page's picture waits for it to settle until then
    bool waitsToSettle_ = false;  // the moments waiting are pages that appeared
    std::vector<render::Picture> sheetTiles_;
    int written_ = 0;
    int failed_ = 0;
};

// Wraps the session's driver: before each frame the window's input is read and the last frame
// shown (window), after each frame the pictures (shots). Without an inner driver a person plays.
class ShownDriver final : public Driver {
public:
    ShownDriver(Driver* inner, GameView* window, WindowInput* input, RunPictures* pictures);
    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override;
    [[nodiscard]] bool Failed() const override { return inner_ && inner_->Failed(); }

private:
    Driver* inner_;
    GameView* window_;
    WindowInput* input_;
    RunPictures* pictures_;
    bool first_ = true;
};

}  // namespace app
