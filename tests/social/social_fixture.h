#pragma once
// A run whose service object holds the social handlers (Facebook, Twitter, login), against the
// sandbox's Facebook and Twitter clients, with a real Graph stand-in on loopback (the local
// config server with the packaged Graph folder). The hub's next scene is a plain "Next".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config_server.h"
#include "content/scenes/social_scenes.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/web.h"
#include "sandbox/facebook.h"
#include "sandbox/native_library.h"
#include "sandbox/twitter.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "social/facebook_handler.h"
#include "social/login_handler.h"
#include "test_support.h"

namespace social_test {

// The Graph side's own picture address, as the program's settings give it.
inline std::string graphPictureRoot;

// Reads graphPictureRoot when the scene is built, so SetUp must have filled it before the run
// boots.
inline void BuildServiceObject() {
    engine::GameObject* go = engine::GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>()->NextScene = "Next";
    go->AddComponent<QuorinLibHandler_Quorin>();
    go->AddComponent<MainThread>();
    go->AddComponent<FacebookHandler_Quorin>()->graphPictureRoot = graphPictureRoot;
    go->AddComponent<TwitterHandler>();
    go->AddComponent<LoginHandler>();
    // Keeps the handlers alive when a test moves on from "Services" to another scene.
    engine::GameObject::DontDestroyOnLoad(go);
}

class SocialTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        app::ConfigServerOptions options;
        options.root = std::string(STUNTLINE_CONTENT_DIR) + "/server";
        options.graphFolder = GraphFolder();
        server_ = app::ConfigServer::Start(options);
        // A failure here ends SetUp and gtest skips the test body, but TearDown still runs, with
        // server_ null.
        ASSERT_TRUE(server_);
        sandbox::NativeAnswerPolicy policy;
        policy.dialog = policy.promoDialog = policy.webPage = "wait";
        policy.answerDelay = 0;
        native_ = std::make_shared<sandbox::NativeSupportLibrary>(policy);
        sandbox::InstallNativeLibrary(native_);
        // The server's address is known only once it has started, so both Graph addresses are
        // derived here: base B gives B/graph for the client and B/graph/pictures/ for the handler.
        facebookBehaviour_.graphRoot = server_->baseUrl() + "/graph";
        graphPictureRoot = facebookBehaviour_.graphRoot + "/pictures/";
        facebookBehaviour_.answerDelay = 0;
        twitterBehaviour_.answerDelay = 0;
    }
    void TearDown() override {
        // The base teardown goes first, while the clients and the server are still in place; the
        // server is stopped last.
        RunTest::TearDown();
        engine::FacebookClient::Install(nullptr);
        engine::TwitterClient::Install(nullptr);
        sandbox::InstallNativeLibrary(nullptr);
        facebook_.reset();
        twitter_.reset();
        if (server_) server_->Stop();
    }
    // Override this to serve other Graph data. SetUp calls it, so the choice must not depend on
    // anything the test body does.
    virtual std::string GraphFolder() const { return std::string(STUNTLINE_CONTENT_DIR) + "/graph"; }

    // Installs the clients of the behaviours and starts a run on the service object.
    void Boot() {
        // Changes to the behaviour fields belong before this point, because the clients are built
        // from them here and installed before the run starts.
        facebook_ = std::make_shared<sandbox::SandboxFacebook>(facebookBehaviour_);
        twitter_ = std::make_shared<sandbox::SandboxTwitter>(twitterBehaviour_);
        engine::FacebookClient::Install(facebook_);
        engine::TwitterClient::Install(twitter_);
        engine::SceneRegistry::Register("Services", 91, BuildServiceObject);
        engine::SceneRegistry::Register("Next", 92, [] { engine::GameObject::Create("NextSceneMarker"); });
        engine::SceneRegistry::Register("LoginScene", 93, content::BuildLoginScene);
        engine::SceneRegistry::Register("FacebookRequestScene", 94, content::BuildFacebookRequestScene);
        StartRun();
        // A failed assertion returns from Boot only; the calling test carries on unless it checks
        // for a fatal failure itself.
        ASSERT_TRUE(run().Boot("Services"));
        Frames(1);
        PluginManager::isInternetAvailable = true;
    }
    void Load(const std::string& scene) {
        engine::SceneManager::LoadScene(scene);
        Frames(2);
    }

    // Frames until `done`, pausing while transfers run, so loopback replies come in.
    bool StepUntil(const std::function<bool()>& done, double realSeconds = 10) {
        // The limit is real time on a steady clock, independent of the game's own clock and of the
        // number of frames run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        // The condition is tested before the deadline, so one that already holds costs no frame,
        // and one met by the last frame still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Frames(1);
            std::this_thread::sleep_for(engine::WebClient::ActiveCount() > 0 ? std::chrono::microseconds(1500)
                                                                             : std::chrono::microseconds(200));
        }
        return true;
    }
    // A while longer, for things that must not happen.
    void Settle(int frames = 20) {
        // The default of 20 frames with 0.5 ms sleeps gives at least 10 ms of real time for an
        // unwanted effect to show up.
        for (int i = 0; i < frames; ++i) {
            Frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    static std::string Active() { return engine::SceneManager::GetActiveScene().name; }
    std::vector<std::string> Toasts() {
        native_->Flush();
        return native_->Texts(sandbox::DeviceEventKind::Toast);
    }
    // Needs a successful Boot first, as the instance is dereferenced without a null check.
    static FacebookHandler_Quorin& Facebook() { return *FacebookHandler_Quorin::Instance; }

    std::unique_ptr<app::ConfigServer> server_;
    std::shared_ptr<sandbox::NativeSupportLibrary> native_;
    sandbox::FacebookBehaviour facebookBehaviour_;
    sandbox::TwitterBehaviour twitterBehaviour_;
    // Both clients are null until Boot creates them.
    std::shared_ptr<sandbox::SandboxFacebook> facebook_;
    std::shared_ptr<sandbox::SandboxTwitter> twitter_;
};

}  // namespace social_test
