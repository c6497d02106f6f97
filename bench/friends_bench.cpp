// The friends screen with 200 friends who play, each with a 128 x 128 picture, against the
// loopback Graph stand-in: from loading the scene (session already signed in) to the last
// row shown, and then to the last picture shown. Frames are paced at 1/60 s of real time, as on
// a phone; each frame's main-loop time is measured.
//
// Counters: rows_ms (scene load to the 200th row), pictures_ms (to the 200th picture shown),
// frame_max_ms and frame_mean_ms (main-loop time of the frames while pictures arrive), frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/config_server.h"
#include "content/scenes/social_scenes.h"
#include "platform/json.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/web.h"
#include "progress/scene_names.h"
#include "runtime/app_run.h"
#include "sandbox/facebook.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "social/facebook_friends.h"
#include "social/facebook_handler.h"
#include "social/login_handler.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sets both the number of friends written to the Graph folder and the number of rows and pictures
// the benchmark waits for, so the two cannot drift apart.
constexpr int kFriends = 200;

// A Graph folder: the player and 200 friends, each with a picture.
std::string MakeGraphFolder() {
    // The folder name is the same on every run, so the folder is emptied first; otherwise pictures
    // from an earlier run with more friends would stay beside the new users.json.
    const fs::path dir = fs::temp_directory_path() / "stuntline-bench-graph";
    fs::remove_all(dir);
    fs::create_directories(dir / "pictures");
    // Read once and written again under each friend's id: the pictures have equal bytes but
    // separate addresses.
    const std::string picture = [] {
        std::ifstream in(std::string(STUNTLINE_CONTENT_DIR) + "/graph/pictures/1000002.png", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    engine::JsonValue users = engine::JsonValue::MakeArray();
    engine::JsonValue friends = engine::JsonValue::MakeArray();
    for (int i = 1; i <= kFriends; ++i) {
        // Ids run from 2000001 to 2000200, clear of the player's own 1000001.
        const std::string id = std::to_string(2000000 + i);
        friends.push_back(id);
        engine::JsonValue u = engine::JsonValue::MakeObject();
        u.set("id", id);
        u.set("name", "Friend " + std::to_string(i));
        users.push_back(u);
        std::ofstream(dir / "pictures" / (id + ".png"), std::ios::binary) << picture;
    }
    // The player's "friends" array holds ids only; the names come from the user objects beside it
    // in "users".
    engine::JsonValue me = engine::JsonValue::MakeObject();
    me.set("id", "1000001");
    me.set("name", "Sam Rider");
    me.set("friends", friends);
    users.push_back(me);
    engine::JsonValue doc = engine::JsonValue::MakeObject();
    doc.set("users", users);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // path is returned and the server starts.
    std::ofstream(dir / "users.json") << doc.Dump();
    return dir.string();
}

// The Graph side's own picture address: the handler downloads pictures under it from loopback.
std::string graphPictureRoot;

// Runs as the builder of the "BenchServices" scene and reads the global graphPictureRoot, which
// must therefore be set before Boot.
void BuildServices() {
    engine::GameObject* go = engine::GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>()->NextScene = "BenchFriendsStart";
    go->AddComponent<QuorinLibHandler_Quorin>();
    go->AddComponent<MainThread>();
    go->AddComponent<FacebookHandler_Quorin>()->graphPictureRoot = graphPictureRoot;
    go->AddComponent<LoginHandler>();
    // The benchmark loads further scenes and goes on using FacebookHandler_Quorin::Instance, so
    // the services have to outlive the scene that made them.
    engine::GameObject::DontDestroyOnLoad(go);
}

// Gives 0 while the friends screen does not exist yet. It walks the rows on each call, and the
// caller runs it after taking the frame's time, so the walk is not in the frame figures.
int PicturesShown() {
    if (!FacebookFriendsHandler::Instance || !FacebookFriendsHandler::Instance->Content) return 0;
    int n = 0;
    for (UserItem* row : FacebookFriendsHandler::Instance->Content->GetComponentsInChildren<UserItem>(true))
        n += row->ProfilePicture && row->ProfilePicture->sprite ? 1 : 0;
    return n;
}

void BM_FriendsScreenWith200Pictures(benchmark::State& state) {
    app::ConfigServerOptions serverOptions;
    serverOptions.root = std::string(STUNTLINE_CONTENT_DIR) + "/server";
    serverOptions.graphFolder = MakeGraphFolder();
    // The server comes first because the Graph root and the picture root are both built from its
    // address.
    auto server = app::ConfigServer::Start(serverOptions);
    sandbox::FacebookBehaviour behaviour;
    behaviour.graphRoot = server->baseUrl() + "/graph";
    graphPictureRoot = behaviour.graphRoot + "/pictures/";
    behaviour.answerDelay = 0;
    behaviour.loggedIn = true;
    // The shared pointer is kept after Install so that the sign-in loop below can ask the same
    // object for its state.
    auto facebook = std::make_shared<sandbox::SandboxFacebook>(behaviour);
    engine::FacebookClient::Install(facebook);

    engine::SceneRegistry::Register("BenchServices", 220, BuildServices);
    // An empty scene: the services move on to it after start-up, and each iteration returns to it.
    engine::SceneRegistry::Register("BenchFriendsStart", 221, [] {});
    engine::SceneRegistry::Register(scenes::kFacebookRequest, 7, content::BuildFacebookRequestScene);
    engine::RunOptions o;
    o.dataDir = (fs::temp_directory_path() / "stuntline-bench-friends").string();
    auto run = std::make_unique<engine::ApplicationRun>(o);
    run->Boot("BenchServices");
    run->Step();
    PluginManager::isInternetAvailable = true;
    FacebookHandler_Quorin::Instance->Initialize();
    // Waits for the session before anything is timed, for at most 600 rounds with a 2 ms sleep in
    // each, about 1.2 s of sleeping.
    for (int i = 0; i < 600 && !facebook->IsLoggedIn(); ++i) {
        run->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    const double frame = 1.0 / 60.0;
    // These add up over all iterations; rowsMs, picturesMs and frames are divided by the iteration
    // count at the end, while frameMax stays the worst single frame.
    double rowsMs = 0, picturesMs = 0, frameMax = 0, frameSum = 0;
    long frames = 0;
    for (auto _ : state) {
        engine::SceneManager::LoadScene(scenes::kFacebookRequest);
        const auto start = Clock::now();
        bool rowsDone = false;
        auto next = start;
        // A cap of 3600 frames, one minute at 60 a second, keeps the loop finite if the pictures
        // do not all arrive.
        for (int i = 0; i < 60 * 60; ++i) {
            const auto t0 = Clock::now();
            run->Step(frame);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // Pressed after the third step, once the loaded scene has had frames to run. The call
            // comes after ms is taken, so its own cost is not in a frame figure.
            if (i == 2) FacebookHandler_Quorin::Instance->Login(FacebookHandler_Quorin::SignIn::NONE);  // the screen's button
            const int rows = FacebookFriendsHandler::Instance ? FacebookFriendsHandler::Instance->rowCount() : 0;
            if (!rowsDone && rows >= kFriends) {
                rowsDone = true;
                rowsMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            // The frame that brings the last row counts too, since rowsDone was set just above.
            if (rowsDone) {
                frameMax = std::max(frameMax, ms);
                frameSum += ms;
                ++frames;
            }
            if (PicturesShown() >= kFriends) {
                picturesMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
            // The deadline moves on from the previous deadline, not from now, so a slow frame is
            // made up: after one of 25 ms the next has about 8.3 ms left before its deadline at
            // 33.3 ms.
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame));
            std::this_thread::sleep_until(next);
        }
        // Leaving the screen is not timed; it makes the next iteration build its rows and pictures
        // anew.
        state.PauseTiming();
        engine::SceneManager::LoadScene("BenchFriendsStart");
        run->Step(frame);
        run->Step(frame);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_ms"] = rowsMs / n;
    state.counters["pictures_ms"] = picturesMs / n;
    state.counters["frame_max_ms"] = frameMax;
    // With no frame counted the mean is reported as 0 instead of dividing by zero.
    state.counters["frame_mean_ms"] = frames ? frameSum / static_cast<double>(frames) : 0;
    state.counters["frames"] = static_cast<double>(frames) / n;
    // The order matters: the run quits and its transfers are cancelled before it is destroyed, and
    // the server they talk to stops last.
    run->Quit();
    engine::WebClient::CancelAll();
    run.reset();
    engine::FacebookClient::Install(nullptr);
    server->Stop();
}
// Real time is used because the loop mostly sleeps and waits, which CPU time would leave out.
BENCHMARK(BM_FriendsScreenWith200Pictures)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
