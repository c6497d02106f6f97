// Drawing what the player sees: a stunt level and the menu rendered off screen and read back
// pixel by pixel, the wheels where the simulation has them, a whole session rendered without
// changing its transcript, and the desktop window under a virtual display taking a click.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "app/cli.h"
#include "app/window.h"

#include <iostream>
#include "content/scene_fixture.h"
#include "content/scenes/level_kit.h"
#include "menus/vehicle_gate.h"
#include "platform/input.h"
#include "platform/level_builder.h"
#include "platform/render.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "render/page_view.h"
#include "render/scene_view.h"
#include "runtime/world.h"

namespace {

using engine::Vector3;
using scenes_test::SceneTest;
using scenes_test::Shown;

// Channels are ints, so a difference such as ground.r - ground.g can go negative before std::abs
// takes it.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb PixelAt(const render::Picture& p, float x, float y) {
    // A point off the picture reads the nearest edge pixel instead of running past the buffer. The
    // picture must be at least one pixel in each direction.
    const int xi = std::clamp(static_cast<int>(x), 0, p.width - 1), yi = std::clamp(static_cast<int>(y), 0, p.height - 1);
    // Four bytes per pixel, row after row from the top: in a picture 1280 wide, pixel (640, 2)
    // starts at byte (2 * 1280 + 640) * 4 = 12800.
    const std::size_t at = (static_cast<std::size_t>(yi) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(xi)) * 4;
    return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2]};
}

std::string Show(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Where a world point lands on the screen, in pixels from the top left.
bool ScreenPoint(const render::SceneView& scene, const Vector3& p, int w, int h, float& x, float& y) {
    // A clip w of zero or less means the point is level with or behind the camera, where the
    // perspective divide gives a meaningless place. The function then fails and leaves x and y as
    // they were.
    float clipW = 0;
    const Vector3 ndc = (scene.projection * scene.view).Project(p, &clipW);
    if (clipW <= 0) return false;
    // Maps -1..1 onto the picture. The y axis is flipped because it grows upward in device
    // coordinates and downward in pixels: (0, 0.5) on 1280 by 720 lands at (640, 180).
    x = (ndc.x + 1) / 2 * static_cast<float>(w);
    y = (1 - ndc.y) / 2 * static_cast<float>(h);
    return true;
}

// A band and not one exact colour: (230, 120, 40) passes, white fails on green and blue, and a
// plate dimmed to a red of 110 fails on red.
bool Orange(const Rgb& c) { return c.r > 180 && c.g > 70 && c.g < 190 && c.b < 90; }

class RenderTest : public SceneTest {
protected:
    // A failed opening is only recorded here, because ASSERT cannot be used in a function that
    // returns a value. Callers must check the pointer before they draw.
    std::unique_ptr<app::GameView> OffscreenView(int w = 1280, int h = 720) {
        std::string why;
        auto view = app::GameView::Open(render::Surface::Kind::Offscreen, w, h, device_.get(), &why);
        EXPECT_TRUE(view) << "no off-screen OpenGL: " << why;
        return view;
    }
};

TEST_F(RenderTest, TheStuntLevelShowsSkyGroundTheParkedVehicleAndTheButtonsWhereTheLayoutPutsThem) {
    Open("GRGame");
    Seconds(1.1);  // the level's loading cover has gone; nothing has been tapped yet
    ASSERT_FALSE(Shown("Loading"));
    // A fixed camera behind the red hatchback in its bay, looking at it.
    engine::GameObject* car = scenes_test::Named("C1");
    ASSERT_TRUE(car);
    engine::Camera* camera = engine::Camera::main();
    ASSERT_TRUE(camera);
    const Vector3 target = car->transform()->position();
    camera->transform()->SetParent(nullptr);  // fixed: no longer the character's own camera
    camera->transform()->SetPositionAndRotation(target + Vector3{0, 2.5f, -9},
                                                engine::Quaternion::LookRotation(Vector3{0, -2.5f, 9}.normalized()));

    auto view = OffscreenView();
    ASSERT_TRUE(view);
    view->Draw();
    const render::Picture frame = view->Capture();
    ASSERT_EQ(frame.width, 1280);
    ASSERT_EQ(frame.height, 720);
    const render::SceneView scene = render::CollectScene(world(), 1280.0f / 720.0f);
    const render::PageView& pages = view->pages();
    auto uncovered = [&](float x, float y) {
        for (const auto& e : pages.elements)
            if (e.rect.Contains(x, y)) return false;
        return true;
    };

    // The sky at the top is the sky material's blue, not the clear colour.
    const engine::Color sky = engine::RenderSettings::skybox()->color;
    ASSERT_GT(sky.b, sky.r);
    const Rgb top = PixelAt(frame, 640, 2);
    EXPECT_GT(top.b, top.r + 30) << Show(top);
    EXPECT_GT(top.b, 150) << Show(top);

    // The ground, below the horizon, has the plain surface's green-grey.
    float gx = 0, gy = 0;
    ASSERT_TRUE(ScreenPoint(scene, target + Vector3{-3.5f, -target.y, -4}, 1280, 720, gx, gy));
    ASSERT_TRUE(uncovered(gx, gy)) << "a page element covers the ground probe";
    const Rgb ground = PixelAt(frame, gx, gy);
    EXPECT_GE(ground.g, ground.b) << Show(ground);
    EXPECT_LT(std::abs(ground.r - ground.g), 40) << Show(ground);
    EXPECT_LT(ground.b, top.b - 60) << Show(ground) << " against the sky " << Show(top);
    // The ground is textured: round the probe, most pixels differ from the middle shade (a plain
    // surface is one shade there, but for a tile seam crossing the patch).
    std::vector<int> shades;
    for (int dy = -12; dy < 12; ++dy)
        for (int dx = -12; dx < 12; ++dx) {
            const Rgb c = PixelAt(frame, gx + static_cast<float>(dx), gy + static_cast<float>(dy));
            shades.push_back(c.r + c.g + c.b);
        }
    std::vector<int> sorted = shades;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const int median = sorted[sorted.size() / 2];
    const auto differing = std::count_if(shades.begin(), shades.end(), [median](int v) { return std::abs(v - median) >= 4; });
    EXPECT_GT(differing, static_cast<long>(shades.size() / 3)) << "the ground is one flat shade round " << gx << ", " << gy;

    // The parked vehicle's paint where its lower body's tail projects (above it: the rear window).
    const auto* box = car->GetComponent<engine::BoxCollider>();
    ASSERT_TRUE(box);
    float cx = 0, cy = 0;
    ASSERT_TRUE(ScreenPoint(scene, target + box->center + Vector3{0, -0.1f * box->size.y, -box->size.z / 2}, 1280, 720, cx, cy));
    ASSERT_TRUE(uncovered(cx, cy)) << "a page element covers the vehicle probe";
    const Rgb body = PixelAt(frame, cx, cy);
    EXPECT_GT(body.r, 2 * body.g) << Show(body);
    EXPECT_GT(body.r, 2 * body.b) << Show(body);

    // The home button sits at its canvas place (70, 650: the top left) with its plate colour;
    // just outside its rectangle the plate stops.
    const render::PageElement* home = pages.Find("HomeButton");
    ASSERT_TRUE(home);
    EXPECT_NEAR(home->rect.centerX(), 70, 1);
    EXPECT_NEAR(home->rect.centerY(), 720 - 650, 1);
    EXPECT_TRUE(Orange(PixelAt(frame, home->rect.x + 6, home->rect.centerY())))
        << Show(PixelAt(frame, home->rect.x + 6, home->rect.centerY()));
    EXPECT_FALSE(Orange(PixelAt(frame, home->rect.x + home->rect.width + 4, home->rect.centerY())));
}

// The bay plate read out floats over a vehicle and names it: beside a parked vehicle, facing its
// side, it is that vehicle's (whose drive button is up), not the bay farther along the row nearer
// the middle of the view; walking along the row facing none, it names the bay the view centres on.
TEST_F(RenderTest, TheBayPlateReadOutNamesTheVehicleItFloatsOverAndTheFacedOneWhileItsDriveButtonIsUp) {
    Open("GRGame");
    Seconds(1.1);
    engine::GameObject* character = scenes_test::Named("Character");
    ASSERT_TRUE(character);
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    struct Case {
        const char* what;
        Vector3 feet;
        float yaw;
        const char* faced;  // the vehicle whose gate is up, "" for none
    };
    const Case cases[] = {
        {"beside the hatchback, facing its flank", {2, 0, -0.6f}, 90, "C1"},
        {"in front of the row, walking along it", {2, 0, 5}, 90, ""},
        {"behind the hatchback, facing its tail", {4, 0, -3.6f}, 0, "C1"},
    };
    const auto& models = content::level::VehicleModels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float feetY = character->transform()->position().y;
        character->transform()->SetPositionAndRotation({c.feet.x, feetY, c.feet.z}, engine::Quaternion::Euler(0, c.yaw, 0));
        Seconds(0.2);
        EXPECT_EQ(PurchaseChecr::vname.get(), c.faced);
        view->Draw();
        std::vector<render::WorldLabel> plates;
        for (const auto& l : view->labels())
            for (const auto& m : models)
                if (l.text == m.model) plates.push_back(l);
        ASSERT_EQ(plates.size(), 1u) << "one bay plate at a time";
        // The vehicle under the label carries the model the label names.
        const content::level::VehicleModel* under = nullptr;
        for (const auto& m : models) {
            const engine::GameObject* parked = scenes_test::Named(m.id);
            if (!parked) continue;
            const Vector3 at = parked->transform()->position();
            if (std::hypot(at.x - plates[0].position.x, at.z - plates[0].position.z) < 0.5f) under = &m;
        }
        ASSERT_TRUE(under) << "\"" << plates[0].text << "\" floats over no vehicle";
        EXPECT_EQ(plates[0].text, under->model);
        if (*c.faced) {
            EXPECT_STREQ(under->id, c.faced);
        }
    }
}

TEST_F(RenderTest, TheMenuFrameShowsTheDailyBonusPopupOverTheDimmedMainPageAndTheBackdropCatchesClicks) {
    Open("Menu");
    Seconds(0.5);
    ASSERT_TRUE(Shown("DailyBonusPopup"));
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    view->Draw();
    const render::Picture frame = view->Capture();
    const render::PageView& pages = view->pages();

    const render::PageElement* claim = pages.Find("ClaimDay1");
    const render::PageElement* play = pages.Find("PlayButton");
    ASSERT_TRUE(claim);
    ASSERT_TRUE(play);
    // Day one's claim button: its plate is drawn, its caption readable (light on orange).
    EXPECT_TRUE(Orange(PixelAt(frame, claim->rect.x + 5, claim->rect.centerY())));
    for (int day = 1; day <= 7; ++day) EXPECT_TRUE(pages.Find("Day" + std::to_string(day))) << day;
    // The play button lies under the popup's backdrop: dimmed, and a click there taps nothing.
    const Rgb underBackdrop = PixelAt(frame, play->rect.x + 5, play->rect.centerY());
    EXPECT_LT(underBackdrop.r, 110) << Show(underBackdrop);
    EXPECT_TRUE(play->covered) << "the popup's page is in front of the main page";
    EXPECT_FALSE(pages.Find("ClaimDay1")->covered);
    EXPECT_EQ(render::Click(pages, play->rect.centerX(), play->rect.centerY()), "");
    EXPECT_FALSE(Shown("ModeSelection"));
    // A click on the claim button is the player's tap.
    EXPECT_EQ(render::Click(pages, claim->rect.centerX(), claim->rect.centerY()), "ClaimDay1");
    Seconds(1);
    EXPECT_FALSE(Shown("DailyBonusPopup")) << Transcript();
}

// The lower body of the showroom's vehicle, where the camera sees it, in pixels.
bool ShowroomBody(const render::SceneView& scene, float& x, float& y, Vector3* across = nullptr) {
    for (const auto& item : scene.items)
        if (item.name == "ShowroomVehicle" && item.shape == render::Shape::Box) {
            if (across) *across = Vector3{item.model.at(0, 0), item.model.at(1, 0), item.model.at(2, 0)}.normalized();
            return ScreenPoint(scene, item.model.Project({0, 0, 0}), 1280, 720, x, y);
        }
    return false;
}

TEST_F(RenderTest, TheMenuShowsTheChosenVehicleTurningBehindThePagesAndSwapsItWhenAnotherIsChosen) {
    Open("Menu", 1, [] { GameManager::SelectedVehicle = "C2"; });  // the blue rally coupe
    Seconds(0.5);
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    view->Draw();
    const render::PageElement* claim = view->pages().Find("ClaimDay1");
    ASSERT_TRUE(claim);
    render::Click(view->pages(), claim->rect.centerX(), claim->rect.centerY());
    Seconds(1.5);  // the bonus popup has gone: the main page alone is over the showroom
    ASSERT_FALSE(Shown("DailyBonusPopup"));

    auto paintAt = [&](Vector3* across) {
        view->Draw();
        const render::Picture frame = view->Capture();
        const render::SceneView scene = render::CollectScene(world(), 1280.0f / 720.0f);
        float x = 0, y = 0;
        EXPECT_TRUE(ShowroomBody(scene, x, y, across)) << "no vehicle in the menu's picture";
        return PixelAt(frame, x, y);
    };
    Vector3 before, after;
    const Rgb blue = paintAt(&before);
    EXPECT_GT(blue.b, blue.r + 40) << Show(blue);
    // A second later the vehicle has turned on its plinth.
    Seconds(1);
    paintAt(&after);
    const float turned = std::acos(std::clamp(Vector3::Dot(before, after), -1.0f, 1.0f)) * engine::Mathf::Rad2Deg;
    EXPECT_GT(turned, 10) << "the turntable stands still";
    EXPECT_LT(turned, 60);
    // Another vehicle chosen: the red hatchback stands there at the next frame.
    GameManager::SelectedVehicle = "C1";
    Frames(1);
    const Rgb red = paintAt(nullptr);
    EXPECT_GT(red.r, red.b + 40) << Show(red);
}

TEST_F(RenderTest, TheSunsShadowMapDarkensTheGroundWhereAVehiclesShadowFalls) {
    StartRun([] {
        engine::LevelBuilder::Ground("Ground", {}, 100, 100);
        engine::LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
        engine::GameObject* sun = engine::GameObject::Create("Sun");
        sun->transform()->SetEulerAngles({25, 0, 0});  // low, shining along +z
        sun->AddComponent<engine::Light>();
    });
    Frames(60);
    engine::GameObject* eye = engine::GameObject::Create("Eye");
    eye->SetTag("MainCamera");
    eye->AddComponent<engine::Camera>()->fieldOfView = 60;
    const Vector3 from{0, 11, 15}, at{0, 0, 2};  // looking back at the vehicle's shadow side
    eye->transform()->SetPositionAndRotation(from, engine::Quaternion::LookRotation((at - from).normalized()));
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    const render::SceneView scene = render::CollectScene(world(), 1280.0f / 720.0f);
    // Half way along the shadow that the vehicle's front casts on the ground beyond it.
    const auto* body = engine::GameObject::Find("Car")->GetComponentInChildren<engine::BoxCollider>();
    ASSERT_TRUE(body);
    const Vector3 middle = body->transform()->position() + body->center;
    const Vector3 edge = middle + Vector3{0, body->size.y / 2, body->size.z / 2};
    const Vector3 sun = scene.sunDirection;
    const Vector3 tip = edge + sun * (edge.y / -sun.y);
    const Vector3 shade{0, 0, (edge.z + tip.z) / 2};
    ASSERT_GT(tip.z - edge.z, 1.0f) << "the shadow is too short to probe";
    float sx = 0, sy = 0, lx = 0, ly = 0;
    ASSERT_TRUE(ScreenPoint(scene, shade, 1280, 720, sx, sy));
    ASSERT_TRUE(ScreenPoint(scene, shade + Vector3{7, 0, 0}, 1280, 720, lx, ly));
    auto brightness = [&](bool shadowMap, float x, float y) {
        view->renderer().SetShadowMap(shadowMap);
        view->Draw();
        const Rgb c = PixelAt(view->Capture(), x, y);
        return c.r + c.g + c.b;
    };
    const int lit = brightness(true, lx, ly), shadowed = brightness(true, sx, sy);
    EXPECT_TRUE(view->renderer().ShadowMap());
    EXPECT_LT(shadowed * 10, lit * 7) << "shadowed " << shadowed << ", lit " << lit;
    // Without the map only the soft patch under the vehicle is dark; that spot stays lit.
    const int blobOnly = brightness(false, sx, sy);
    EXPECT_GT(blobOnly * 10, lit * 8) << "without the map " << blobOnly << ", lit " << lit;
}

TEST_F(RenderTest, WhatIsBehindTheCameraIsLeftOutAndALongWallReachingIntoTheViewIsDrawn) {
    auto paint = [](engine::GameObject* o, engine::Color c) {
        auto material = std::make_shared<engine::Material>("Wall Stone");
        material->color = c;
        o->AddComponent<engine::Renderer>()->SetMaterial(material);
    };
    StartRun([&] {
        paint(engine::LevelBuilder::Wall("Long", {-22, 0, 10}, {40, 2, 1}), {0.9f, 0.1f, 0.1f, 1});
        paint(engine::LevelBuilder::Wall("Behind", {0, 0, -10}, {4, 2, 1}), {0.1f, 0.1f, 0.9f, 1});
    });
    engine::GameObject* eye = engine::GameObject::Create("Eye");
    eye->SetTag("MainCamera");
    eye->AddComponent<engine::Camera>()->fieldOfView = 60;
    engine::Camera* camera = engine::Camera::main();
    ASSERT_TRUE(camera);
    camera->transform()->SetParent(nullptr);
    camera->transform()->SetPositionAndRotation({0, 0, 0}, engine::Quaternion::identity());  // looking along +z
    Frames(1);
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    view->Draw();
    EXPECT_GE(view->renderer().Stats().culled, 1);
    // The long wall's middle is far off the left edge; its right end is in view.
    const render::SceneView scene = render::CollectScene(world(), 1280.0f / 720.0f);
    float mx = 0, my = 0, ex = 0, ey = 0;
    ASSERT_TRUE(ScreenPoint(scene, {-22, 0, 10}, 1280, 720, mx, my));
    ASSERT_TRUE(ScreenPoint(scene, {-4, 0, 9.5f}, 1280, 720, ex, ey));
    ASSERT_LT(mx, -200);
    ASSERT_GT(ex, 0);
    const Rgb end = PixelAt(view->Capture(), ex, ey);
    EXPECT_GT(end.r, end.g + 25) << "the wall is missing where its end is in view: " << Show(end);
    EXPECT_GT(end.r, end.b + 25) << Show(end);
}

TEST_F(RenderTest, AVehiclesFourWheelsStandOnTheGroundWhereTheSimulationHoldsThem) {
    StartRun([] {
        engine::LevelBuilder::Ground("Ground", {}, 100, 100);
        engine::LevelBuilder::Vehicle("Car", {0, 0, 0}, 30);
    });
    Frames(120);  // settled on its springs
    const render::SceneView scene = render::CollectScene(world(), 16.0f / 9.0f);
    std::vector<Vector3> hubs;
    float radius = 0;
    for (const auto& item : scene.items)
        if (item.shape == render::Shape::Wheel) {
            hubs.push_back(item.model.Project({0, 0, 0}));
            radius = item.model.Project({0, 1, 0}).y - hubs.back().y;  // unrotated: the wheels stand still
        }
    ASSERT_EQ(hubs.size(), 4u);
    const auto* controller = engine::GameObject::Find("Car")->GetComponent<engine::VehicleController>();
    EXPECT_NEAR(std::fabs(radius), controller->wheelRadius, 0.02f);
    for (const Vector3& hub : hubs) EXPECT_NEAR(hub.y, controller->wheelRadius, 0.05f) << "the wheel floats or sinks";
    // Front and rear wheels sit a wheelbase apart along the vehicle's heading (30 degrees).
    const float wheelbase = Vector3::Distance(hubs[0], hubs[2]);
    EXPECT_NEAR(wheelbase, controller->frontAxle - controller->rearAxle, 0.05f);
    const Vector3 along = (hubs[0] - hubs[2]).normalized();
    EXPECT_NEAR(std::atan2(along.x, along.z) * engine::Mathf::Rad2Deg, 30, 1);

    // In a picture from the vehicle's right, the two near wheels' hubs are tyre-dark where their
    // poses project: darker than the body's side behind them, and than the sky above.
    const Vector3 right{std::cos(30 * engine::Mathf::Deg2Rad), 0, -std::sin(30 * engine::Mathf::Deg2Rad)};
    const Vector3 middle = engine::GameObject::Find("Car")->transform()->position();
    engine::GameObject* eye = engine::GameObject::Create("Eye");
    eye->SetTag("MainCamera");
    eye->AddComponent<engine::Camera>()->fieldOfView = 50;
    const Vector3 from = middle + right * 7 + Vector3{0, 0.4f, 0};
    eye->transform()->SetPositionAndRotation(from, engine::Quaternion::LookRotation((middle - from).normalized()));
    auto view = OffscreenView();
    ASSERT_TRUE(view);
    view->Draw();
    const render::Picture frame = view->Capture();
    float bx = 0, by = 0;
    const render::SceneView seen = render::CollectScene(world(), 1280.0f / 720.0f);
    std::vector<Vector3> worldHubs;
    for (const auto& item : seen.items)
        if (item.shape == render::Shape::Wheel) worldHubs.push_back(item.model.Project({0, 0, 0}));
    ASSERT_EQ(worldHubs.size(), 4u);
    std::sort(worldHubs.begin(), worldHubs.end(),
              [&](const Vector3& a, const Vector3& b) { return Vector3::Distance(a, from) < Vector3::Distance(b, from); });
    for (int i = 0; i < 2; ++i) {
        float x = 0, y = 0;
        ASSERT_TRUE(ScreenPoint(seen, worldHubs[static_cast<std::size_t>(i)], 1280, 720, x, y));
        const Rgb hub = PixelAt(frame, x, y);
        EXPECT_LT(hub.r + hub.g + hub.b, 150) << "wheel " << i << " at " << x << ", " << y << ": " << Show(hub);
        ASSERT_TRUE(ScreenPoint(seen, middle + Vector3{0, 0.2f, 0}, 1280, 720, bx, by));
        const Rgb body = PixelAt(frame, bx, by);
        EXPECT_GT(body.r + body.g + body.b, hub.r + hub.g + hub.b + 30) << "body " << Show(body) << ", hub " << Show(hub);
        float sx = 0, sy = 0;
        ASSERT_TRUE(ScreenPoint(seen, worldHubs[static_cast<std::size_t>(i)] + Vector3{0, 4, 0}, 1280, 720, sx, sy));
        const Rgb sky = PixelAt(frame, sx, sy);
        EXPECT_GT(sky.r + sky.g + sky.b, hub.r + hub.g + hub.b + 150) << Show(sky) << " above " << Show(hub);
    }
}

// The transcript of a session, played headless or with pictures.
struct Session {
    // Stays -1 until a run has returned its own code, so an unplayed session cannot pass for a
    // successful one.
    int code = -1;
    std::string transcript;
};
// Each from a fresh data folder at the same path (the transcript names the folder).
Session PlayFresh(const std::string& data, const std::string& shots) {
    // Deletes whatever an earlier session left there, so that nothing it stored can change the
    // next one.
    std::filesystem::remove_all(data);
    app::Options o;
    o.dataDir = data;
    o.quiet = true;
    // The same seed for each session leaves the pictures as the only difference between the two
    // that are compared.
    o.seed = 3;
    o.shotsDir = shots;
    std::ostringstream out;
    Session s;
    s.code = app::Run(o, out, std::cerr, app::OpenWindowAndPictures);
    s.transcript = out.str();
    return s;
}

TEST_F(RenderTest, PicturesOfAWholeSessionLeaveItsTranscriptAsItIsAndEndInAContactSheet) {
    // The pictures go beside the data folder and not into it, because PlayFresh deletes that one.
    const std::string data = dataDir() + "/run", shots = dataDir() + "/shots";
    const Session headless = PlayFresh(data, "");
    const Session pictured = PlayFresh(data, shots);
    ASSERT_EQ(headless.code, 0) << headless.transcript;
    ASSERT_EQ(pictured.code, 0) << pictured.transcript;
    // Comparing hashes keeps the test library from printing its own comparison of two long texts;
    // the message below carries both in full.
    EXPECT_EQ(std::hash<std::string>{}(headless.transcript), std::hash<std::string>{}(pictured.transcript))
        << headless.transcript << "\n----\n"
        << pictured.transcript;

    int menu = 0, level = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shots)) {
        const std::string name = entry.path().filename().string();
        // The comparison adds 1 for a matching file name and 0 otherwise.
        menu += name.find("-Menu-") != std::string::npos;
        level += name.find("-GRGame-") != std::string::npos;
    }
    EXPECT_GT(menu, 0);
    EXPECT_GT(level, 3);
    std::ifstream sheet(shots + "/contact-sheet.png", std::ios::binary);
    // Zeroed first, so a missing or short file fails the check below. A PNG file starts with one
    // non-text byte, followed by these three letters.
    char signature[8] = {};
    sheet.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(RenderTest, AScriptsShotLineWritesAPictureOfThatMoment) {
    const std::string script = dataDir() + "/shot.txt", picture = dataDir() + "/menu.png";
    std::ofstream(script) << "0 wait button ClaimDay1 within 20\n0.1 shot " << picture << "\n0.2 quit\n";
    app::Options o;
    o.dataDir = dataDir() + "/data";
    o.offline = true;
    o.quiet = true;
    o.script = script;
    EXPECT_TRUE(app::WantsViews(o));  // the headless program hands such a run to the viewer
    std::ostringstream out;
    EXPECT_EQ(app::Run(o, out, std::cerr, app::OpenWindowAndPictures), 0) << out.str();
    EXPECT_NE(out.str().find("input line 2: shot " + picture + "\n"), std::string::npos) << out.str();
    std::ifstream png(picture, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // A program that cannot draw refuses such a run before playing it.
    std::ostringstream headless;
    EXPECT_EQ(app::Run(o, headless, std::cerr, {}), 2);
}

// Both the kind and the text of a line count: a page line is a key moment when the page is shown
// but not when it is hidden, and a pilot's tap is none although other pilot lines are.
TEST(RunPicturesTest, KeyMomentsAreSceneLoadsPagesThatAppearAndTheRunsTurningPoints) {
    using app::LineKind;
    struct Case {
        LineKind kind;
        const char* text;
        bool key;
    };
    const Case cases[] = {
        {LineKind::Scene, "GRGame", true},
        {LineKind::Page, "DailyBonusPopup shown", true},
        {LineKind::Page, "DailyBonusPopup hidden", false},
        {LineKind::Pilot, "crosses the start line at 74 km/h", true},
        {LineKind::Pilot, "lands and brakes", true},
        {LineKind::Pilot, "run reward 800, cash 900", true},
        {LineKind::Pilot, "tap DriveButton", false},
        {LineKind::Toast, "100 Cash Added Successfully", false},
    };
    for (const Case& c : cases) {
        app::TranscriptLine line;
        line.kind = c.kind;
        line.text = c.text;
        EXPECT_EQ(app::RunPictures::IsKeyMoment(line), c.key) << c.text;
    }
}

// ---------------------------------------------------------------- the window

// A virtual X display for the length of a test.
class VirtualDisplay {
public:
    // Tries display numbers until a server it started has opened its socket. If none does,
    // display() stays empty, which the test has to check.
    VirtualDisplay() {
        // The process id spreads the starting numbers, so that test processes running side by side
        // seldom compete for one: id 1234 starts at 90 + 34 = 124 and goes on with 131, 138 and so
        // on.
        for (int n = 90 + static_cast<int>(::getpid() % 400); n < 990 && pid_ <= 0; n += 7) {
            // Either a socket or a lock file marks the number as taken by another server.
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string display = ":" + std::to_string(n);
            pid_ = ::fork();
            // The child turns into the X server. If that fails it leaves through _exit, which runs
            // none of the exit handlers and flushes none of the buffers it inherited from the test
            // process.
            if (pid_ == 0) {
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Waits up to 100 * 50 ms = 5 s. A server that keeps running without opening its
            // socket also ends the outer loop, since pid_ stays positive, and the destructor then
            // stops it.
            for (int i = 0; i < 100; ++i) {
                if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                    display_ = display;
                    return;
                }
                int status = 0;
                // The server ended early, for instance because another took the number first. It
                // has been reaped here, so pid_ is reset: the outer loop tries the next number and
                // the destructor signals nobody.
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    // Waits for the server after ending it, so that no zombie process remains.
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The left button going down or up at a point of the window (`which`: the mouse, or
// SDL_TOUCH_MOUSEID for one SDL makes up from a touch).
void MouseButton(SDL_Window* window, Uint32 type, float x, float y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    SDL_PushEvent(&e);
}

void ClickAt(SDL_Window* window, float x, float y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) MouseButton(window, type, x, y);
}

// The desktop window on a virtual display of its own, played a frame at a time as the program
// plays it: the window's input, a step of the game, the screen looked at, a draw.
class WindowTest : public RenderTest {
protected:
    // Opens `scene` and a 1280x720 window on it.
    ::testing::AssertionResult OpenWindow(const std::string& scene) {
        if (display_.display().empty())
            return ::testing::AssertionFailure() << "Xvfb could not start (scripts/setup.sh --tests installs it)";
        ::setenv("DISPLAY", display_.display().c_str(), 1);
        Open(scene);
        std::string why;
        view_ = app::GameView::Open(render::Surface::Kind::Window, 1280, 720, device_.get(), &why);
        if (!view_) return ::testing::AssertionFailure() << why;
        input_.emplace(*view_);
        return ::testing::AssertionSuccess();
    }
    void TearDown() override {
        input_.reset();
        view_.reset();
        ::unsetenv("DISPLAY");
        RenderTest::TearDown();
    }
    // One frame; `keysHelp`: with the window's hint line, as the program draws it.
    void WindowFrame(bool keysHelp = false) {
        ASSERT_TRUE(input_->Pump());
        run().Step(1.0 / 60);
        screen_->Look();
        if (keysHelp) view_->Draw({}, app::WindowKeysHelp());
        else view_->Draw();
    }
    // Frames until `done` holds, for four seconds at most; whether it holds.
    bool Until(const std::function<bool()>& done, bool keysHelp = false) {
        for (int i = 0; i < 240 && !done(); ++i) WindowFrame(keysHelp);
        return done();
    }
    [[nodiscard]] SDL_Window* window() const { return view_->surface().window(); }

    VirtualDisplay display_;
    std::unique_ptr<app::GameView> view_;
    std::optional<app::WindowInput> input_;
};

TEST_F(WindowTest, TheWindowUnderAVirtualDisplayOpensDrawsAndAClickOnPlayOpensTheModePanel) {
    ASSERT_TRUE(OpenWindow("Menu"));
    auto frame = [&] { WindowFrame(true); };
    auto until = [&](const std::function<bool()>& done) { return Until(done, true); };

    ASSERT_TRUE(until([&] { return view_->pages().Find("ClaimDay1") != nullptr; })) << Transcript();
    for (int i = 0; i < 60; ++i) frame();  // the claim button has popped in to its full size
    const render::PageElement* claim = view_->pages().Find("ClaimDay1");
    ASSERT_TRUE(claim);
    // It drew: the claim button's plate is in the window's frame.
    const Rgb plate = PixelAt(view_->Capture(), claim->rect.x + 5, claim->rect.centerY());
    EXPECT_TRUE(Orange(plate)) << Show(plate);
    view_->Present();
    ClickAt(window(), claim->rect.centerX(), claim->rect.centerY());
    ASSERT_TRUE(until([] { return !Shown("DailyBonusPopup"); })) << Transcript();

    ASSERT_TRUE(until([&] { return view_->pages().Find("PlayButton") != nullptr; })) << Transcript();
    for (int i = 0; i < 60; ++i) frame();
    const render::PageElement* play = view_->pages().Find("PlayButton");
    ASSERT_TRUE(play);
    ClickAt(window(), play->rect.centerX(), play->rect.centerY());
    EXPECT_TRUE(until([] { return Shown("ModeSelection"); })) << Transcript();
    EXPECT_EQ(Printed("page ModeSelection shown"), 1) << Transcript();
}

// A key going down or up (with Shift held when `shift`).
void KeyEvent(SDL_Window* window, Uint32 type, SDL_Keycode key, bool shift = false) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    SDL_PushEvent(&e);
}

// The keyboard alone gets through the pages: Tab rings the buttons a tap could reach in reading
// order (Shift+Tab goes back, passing round the end), and Enter presses the ringed one.
TEST_F(WindowTest, InTheWindowTabRingsTheButtonsInReadingOrderAndEnterPressesTheRingedOne) {
    ASSERT_TRUE(OpenWindow("Menu"));
    auto frame = [&] { WindowFrame(); };
    auto until = [&](const std::function<bool()>& done) { return Until(done); };
    auto ringed = [&]() -> std::string {
        if (!view_->overlay().focus) return "";
        for (const auto& e : view_->pages().elements)
            if ((e.kind == render::ElementKind::Button || e.kind == render::ElementKind::Dropdown ||
                 e.kind == render::ElementKind::Toggle) &&
                e.rect.x == view_->overlay().focus->x && e.rect.y == view_->overlay().focus->y)
                return e.name;
        return "?";
    };
    auto key = [&](SDL_Keycode k, bool shift = false) {
        KeyEvent(window(), SDL_KEYDOWN, k, shift);
        frame();
        KeyEvent(window(), SDL_KEYUP, k, shift);
        frame();
    };

    ASSERT_TRUE(until([&] { return view_->pages().Find("ClaimDay1") != nullptr; })) << Transcript();
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(ringed(), "") << "nothing is ringed before Tab";
    key(SDLK_TAB);
    EXPECT_EQ(ringed(), "ClaimDay1") << "the popup's one button; the page under its backdrop is out of reach";
    key(SDLK_RETURN);
    ASSERT_TRUE(until([] { return !Shown("DailyBonusPopup"); })) << Transcript();
    ASSERT_TRUE(until([&] { return view_->pages().Find("PlayButton") != nullptr; })) << Transcript();
    for (int i = 0; i < 60; ++i) frame();

    // The main page: the top row first, left to right; back from the first is the last.
    key(SDLK_TAB);
    const std::string first = ringed();
    key(SDLK_TAB);
    const std::string second = ringed();
    auto middleY = [&](const std::string& name) {
        const render::PageElement* e = view_->pages().Find(name);
        return e ? e->rect.centerY() : -1.0f;
    };
    const float firstY = middleY(first);
    ASSERT_GE(firstY, 0) << first;
    ASSERT_GE(middleY(second), 0) << second;
    EXPECT_LE(firstY, middleY(second) + 26);
    key(SDLK_TAB, true);
    key(SDLK_TAB, true);
    const std::string last = ringed();
    ASSERT_NE(last, first);
    EXPECT_GE(middleY(last), firstY);
    key(SDLK_TAB);
    EXPECT_EQ(ringed(), first);
    // Round to PLAY and press it.
    for (int i = 0; i < 20 && ringed() != "PlayButton"; ++i) key(SDLK_TAB);
    ASSERT_EQ(ringed(), "PlayButton");
    key(SDLK_RETURN);
    EXPECT_TRUE(until([] { return Shown("ModeSelection"); })) << Transcript();
    EXPECT_EQ(Printed("page ModeSelection shown"), 1) << Transcript();
}

// The on-screen pads are held, not tapped: a press on the accelerator holds the throttle until
// the button comes up, and a finger on a steering pad steers while the mouse holds the pedal (a
// touch's made-up mouse events do not count a second time).
TEST_F(WindowTest, InTheWindowAPressOnAPadHoldsItUntilReleasedByMouseOrFinger) {
    ASSERT_TRUE(OpenWindow("GRGame"));
    Seconds(2);
    if (Shown("DiscountPopup")) {
        ASSERT_TRUE(Press("DiscountCloseButton"));
    }
    // The driving controls up, the walking joystick gone, as in a vehicle.
    engine::GameObject* controls = scenes_test::Named("MobileControls");
    engine::GameObject* joystick = scenes_test::Named("WalkJoystick");
    ASSERT_TRUE(controls && joystick);
    controls->SetActive(true);
    joystick->SetActive(false);
    Seconds(0.5);
    auto frame = [&] { WindowFrame(); };
    frame();
    const render::PageElement* pedal = view_->pages().Find("Accelerate");
    const render::PageElement* left = view_->pages().Find("SteerLeft");
    ASSERT_TRUE(pedal && left);
    const render::ScreenRect pedalAt = pedal->rect, leftAt = left->rect;
    auto mouse = [this](Uint32 type, float px, float py, Uint32 which) { MouseButton(window(), type, px, py, which); };
    auto finger = [](Uint32 type, float px, float py) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 7;
        e.tfinger.x = px / 1280;
        e.tfinger.y = py / 720;
        SDL_PushEvent(&e);
    };

    mouse(SDL_MOUSEBUTTONDOWN, pedalAt.centerX(), pedalAt.centerY(), 0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(engine::Input::GetAxis("Vertical"), 1) << "the accelerator is held while the button is down";
    finger(SDL_FINGERDOWN, leftAt.centerX(), leftAt.centerY());
    mouse(SDL_MOUSEBUTTONDOWN, leftAt.centerX(), leftAt.centerY(), SDL_TOUCH_MOUSEID);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(engine::Input::GetAxis("Horizontal"), -1);
    EXPECT_EQ(engine::Input::GetAxis("Vertical"), 1);
    EXPECT_FALSE(engine::Input::GetMouseButton(0)) << "the pads take the presses; nothing is tapped";

    mouse(SDL_MOUSEBUTTONUP, pedalAt.centerX(), pedalAt.centerY(), 0);
    frame();
    EXPECT_EQ(engine::Input::GetAxis("Vertical"), 0);
    EXPECT_EQ(engine::Input::GetAxis("Horizontal"), -1);
    finger(SDL_FINGERUP, leftAt.centerX(), leftAt.centerY());
    frame();
    EXPECT_EQ(engine::Input::GetAxis("Horizontal"), 0);
}

// Without a desktop the window says so instead of running where nobody sees it.
TEST(WindowWithoutDisplayTest, AWindowWithNoDisplayDoesNotOpenAndSaysWhy) {
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char* name : names)
        if (const char* v = std::getenv(name)) kept.emplace_back(name, v);
    for (const char* name : names) ::unsetenv(name);
    std::string why;
    EXPECT_FALSE(render::Surface::Open(render::Surface::Kind::Window, 320, 200, "t", &why));
    EXPECT_NE(why.find("no display"), std::string::npos) << why;
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
