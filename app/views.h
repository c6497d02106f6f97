#pragma once
// How a run can be seen: in a desktop window, as pictures of the run, or neither.
//
// Drawing needs the graphics stack (SDL2, OpenGL and what they load), which costs a headless run
// more than its start-up. So the seeing half is its own library (app/window.cpp on src/render),
// linked only into `stuntline-view`, the same program with drawing; `stuntline` itself is
// headless and hands a run that asks to be seen to `stuntline-view` beside it (app/main.cpp).
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace sandbox {
class NativeSupportLibrary;
}

namespace app {

class Driver;
class Transcript;

// The window and the pictures of one run.
class RunViews {
public:
    virtual ~RunViews() = default;
    // The driver that plays the session while showing it: reads the window's input and shows the
    // last frame before each frame, and takes the pictures after it. `inner` is the autopilot or
    // script (none: a person plays in the window).
    virtual Driver* Wrap(Driver* inner) = 0;
    // After the last frame: the last picture and the contact sheet.
    virtual void FinishPictures() = 0;
    // What became of the pictures, for standard error (after the transcript has closed).
    virtual void Report(std::ostream& err) const = 0;
    // A picture of this moment in `file` (a script's or a driver's "shot"); why not, or nothing.
    virtual std::optional<std::string> Shot(const std::string& file) = 0;
};

// What a run asks to see.
struct ViewRequest {
    bool window = false;
    std::string shotsDir;  // empty: no pictures
    double shotEvery = 5;
    bool shotsOnRequest = false;                      // a script asks for pictures of its own moments
    sandbox::NativeSupportLibrary* device = nullptr;  // its toasts and dialogs are shown over the game
    bool timings = false;                             // report the renderer's time per frame
    bool mute = false;                                // the window's sound plays nothing
};

// Opens what `request` asks for. Returns null when the run cannot go on (the window cannot open:
// said on the transcript); pictures that cannot be taken are said on `err` and the run goes on.
using OpenRunViews =
    std::function<std::unique_ptr<RunViews>(const ViewRequest& request, Transcript& transcript, std::ostream& err)>;

// The drawing side's opener (defined with the window, so only a program linking it has it).
std::unique_ptr<RunViews> OpenWindowAndPictures(const ViewRequest& request, Transcript& transcript, std::ostream& err);

}  // namespace app
