#pragma once
// End-to-end scenarios in the authored scenes: a fresh run in a temporary data folder, one of the
// game's registered scenes, the autopilot's hands (it plays through injected input only) and the
// screen watcher's transcript of what the player saw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/autopilot.h"
#include "content/scenes/registry.h"
#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "sandbox/native_library.h"
#include "test_support.h"

namespace scenes_test {

using testing_support::Named;
using testing_support::Shown;

class SceneTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        device_ = std::make_shared<sandbox::NativeSupportLibrary>();
        sandbox::InstallNativeLibrary(device_);
        content::RegisterScenes();
    }
    void TearDown() override {
        pilot_.reset();
        screen_.reset();
        RunTest::TearDown();
        sandbox::InstallNativeLibrary(nullptr);
    }

    // A fresh run showing `scene`; `before` runs first (earlier progress).
    void Open(const std::string& scene, std::uint64_t seed = 1, const std::function<void()>& before = {}) {
        pilot_.reset();
        screen_.reset();
        engine::RunOptions options;
        options.seed = seed;
        options.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";  // the language table
        StartRun({}, options);
        if (before) before();
        screen_ = std::make_unique<app::ScreenWatcher>(transcript_, device_.get());
        ASSERT_TRUE(run().Boot(scene));
    }

    // The autopilot takes over with `options` until it is done or `seconds` have passed.
    // `eachFrame` runs after every frame.
    app::Autopilot& Play(app::Autopilot::Options options, double seconds = 180, const std::function<void()>& eachFrame = {}) {
        pilot_ = std::make_unique<app::Autopilot>(*screen_, options);
        for (int i = 0; i < static_cast<int>(seconds * 60) && !pilot_->Done(); ++i) {
            Frame();
            if (eachFrame) eachFrame();
        }
        return *pilot_;
    }

    // Frames without the autopilot's hands (it only watches).
    void Seconds(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) Frame(false);
    }
    void Frame(bool pilotActs = true) {
        if (pilot_ && pilotActs) pilot_->BeforeFrame();
        run().Step(1.0 / 60);
        screen_->Look();
    }

    // How often a line containing `text` was printed.
    int Printed(const std::string& text) const {
        int n = 0;
        std::istringstream lines(transcript_.str());
        for (std::string line; std::getline(lines, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    std::string Transcript() const { return transcript_.str(); }

    bool Press(const std::string& button) { return engine::UI::PressButton(button); }

    std::shared_ptr<sandbox::NativeSupportLibrary> device_;
    std::ostringstream transcript_;
    std::unique_ptr<app::ScreenWatcher> screen_;
    std::unique_ptr<app::Autopilot> pilot_;
};

}  // namespace scenes_test
