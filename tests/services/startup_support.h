#pragma once
// Start-up against a real config server on loopback: a copy of the packaged server folder in a
// temporary root (tests change documents and add files there), the packaged settings pointed
// at that server, the sandbox's native library, and the game's own scene table.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config_server.h"
#include "content/scenes/registry.h"
#include "content/scenes/startup_scene.h"
#include "loopback_server.h"
#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/web.h"
#include "runtime/frame_pacing.h"
#include "sandbox/native_library.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"
#include "services/settings.h"
#include "test_support.h"

namespace startup_test {

namespace fs = std::filesystem;

inline engine::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *engine::DateTime::Make(y, mo, d, h, mi, s);
}

inline void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using testing_support::ClosedPort;

// A server that takes every request and never answers it (until it is stopped).
class StallServer {
public:
    StallServer() {
        server_.On(".*", [this](const httplib::Request&, httplib::Response& res) {
            server_.Hold([] { return false; }, 30);
            res.set_content("late", "text/plain");
        });
        server_.Start();
    }
    [[nodiscard]] std::string Url() const { return server_.Url("/CommonData.json"); }

private:
    testing_support::LoopbackServer server_;
};

class StartupTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        root_ = testing_support::MakeTempDir("stuntline-served");
        fs::copy(std::string(STUNTLINE_CONTENT_DIR) + "/server", root_, fs::copy_options::recursive);
        resources_ = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
        app::ConfigServerOptions options;
        options.root = root_;
        options.clock = [this] { return serverTime_; };
        server_ = app::ConfigServer::Start(options);
        ASSERT_TRUE(server_);
        std::string error;
        auto packaged = Settings::LoadFile(content::PackagedSettingsPath(), &error);
        ASSERT_TRUE(packaged) << error;
        settings_ = std::move(*packaged);
        ASSERT_TRUE(settings_.Set("server", server_->baseUrl()));
        // These tests follow start-up to the menu; the login scene has tests of its own.
        ASSERT_TRUE(settings_.Set("PluginManager.LoginScene", ""));

        sandbox::NativeAnswerPolicy policy;
        policy.dialog = policy.promoDialog = policy.webPage = "wait";
        policy.answerDelay = 0;
        library_ = std::make_shared<sandbox::NativeSupportLibrary>(policy);
        sandbox::InstallNativeLibrary(library_);
        content::RegisterScenes();
    }
    void TearDown() override {
        RunTest::TearDown();
        if (server_) server_->Stop();
        Settings::Uninstall();
        sandbox::InstallNativeLibrary(nullptr);
        library_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A fresh launch of the game (same data folder as the previous one).
    void Boot() {
        Settings::Install(settings_);
        engine::RunOptions options;
        options.device = device_;
        options.clock = deviceClock_;
        options.resourcesDir = resources_;
        options.dataDir = deviceDataDir_;  // empty: the test's own
        StartRun({}, options);
        scenes_.clear();
        engine::SceneManager::AddSceneLoaded([this](const engine::SceneInfo& s) { scenes_.push_back(s.name); });
        ASSERT_TRUE(run().Boot("PluginManager"));
    }

    // Frames of 1/60 s until `done`, each taking a little real time (more while a transfer is
    // under way), so replies come in before the game's frame-counted waits give up on them.
    static engine::FramePacing Pacing() {
        engine::FramePacing pacing;
        pacing.busySeconds = 0.002;
        pacing.idleSeconds = 0.0003;
        return pacing;
    }
    bool StepUntil(const std::function<bool()>& done, double realSeconds = 10) {
        engine::FramePacing pacing = Pacing();
        pacing.realSeconds = realSeconds;
        return engine::RunFrames(world(), pacing, done).done;
    }
    static std::string Active() { return engine::SceneManager::GetActiveScene().name; }
    bool ReachMenu() {
        return StepUntil([] { return Active() == "Menu"; });
    }
    // Runs a little longer, for work that must not happen.
    void Settle(int frames = 30) {
        engine::FramePacing pacing = Pacing();
        pacing.maxFrames = frames;
        engine::RunFrames(world(), pacing);
    }

    std::string Url(const std::string& path) const { return server_->baseUrl() + path; }
    void Serve(const std::string& path, const std::string& text) const { WriteFile(root_ + path, text); }

    // Documents the server holds, starting from the reference ones with addresses on it.
    ::CommonData ServedCommon() const { return ReferenceCommonData(content::ReferenceDocuments(settings_)); }
    ::BaseData ServedBase() const { return ReferenceBaseData(content::ReferenceDocuments(settings_)); }
    void Serve(const ::CommonData& d) const { Serve("/CommonData.json", d.ToJson()); }
    void Serve(const ::BaseData& d) const { Serve("/BaseData.json", d.ToJson()); }

    static std::string Packaged(const std::string& name) {
        return engine::File::ReadAllText(std::string(STUNTLINE_CONTENT_DIR) + "/resources/" + name).value_or("");
    }
    static ::CommonData PackagedCommon() { return ::CommonData::FromJson(Packaged("CommonData.txt")).value_or(::CommonData{}); }
    static ::BaseData PackagedBase() { return ::BaseData::FromJson(Packaged("BaseData.txt")).value_or(::BaseData{}); }

    static ServerDataHandler& Loader() { return *ServerDataHandler::Instance; }
    static PluginManager& Hub() { return *PluginManager::Instance; }

    std::string root_;
    std::string resources_;
    std::unique_ptr<app::ConfigServer> server_;
    Settings settings_ = *Settings::FromJson("{}");
    std::shared_ptr<sandbox::NativeSupportLibrary> library_;
    engine::DeviceInfo device_;
    engine::DateTime deviceClock_ = At(2030, 6, 1, 9, 0, 0);
    engine::DateTime serverTime_ = At(2031, 3, 5, 14, 7, 9);
    std::vector<std::string> scenes_;
    std::string deviceDataDir_;  // the data folder of the next Boot; empty: the test's own
};

}  // namespace startup_test
