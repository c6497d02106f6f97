/*
 * Builds the vehicle levels: two stunt courses that share one builder, and a mission scene with
 * several themes. Each build lays the ground first, then the shared rig, because later parts need
 * its camera, canvas or level page. A stunt course is computed from a StuntCourseLayout, whose
 * lengths add up along z, and its ramp groups and alternative layouts go to one MaterialChange.
 * The mission scene turns each row of the theme table into hidden scenery and a hidden set of
 * tasks, held by AmbiColor and TasksOn. Within a task, references lead from the start marker to
 * the briefing, to the countdown, and the thief waits for that countdown.
 */
#include "content/scenes/level_scenes.h"

#include <string>
#include <vector>

#include "content/scenes/level_kit.h"
#include "level/level_complete.h"
#include "level/mission_tasks.h"
#include "menus/level_theme.h"
#include "menus/scenery.h"
#include "platform/level_builder.h"
#include "platform/physics.h"
#include "platform/render.h"

using engine::LevelBuilder;
using engine::Ref;

namespace content {

using namespace level;

// ================================================================ authored values

namespace {

// The car park: one row of 35 bays, cheap vehicles in the middle where the character starts.
ParkLayout CarPark() {
    ParkLayout park;
    // With 35 bays at a 4 m step the row runs from x = -68 to x = -68 + 34 * 4 = 68, so it is
    // centred on x = 0. A change to the step or the number of bays needs a new first bay to keep
    // it centred.
    park.firstBay = {-68, 0, 0};
    park.bayStep = {4, 0, 0};
    park.vehicleYaw = 0;
    // Entry i stands in bay i, and each id of the vehicle table appears exactly once. The middle
    // entry, index 17 ("C36"), stands at x = 0 and the next one ("C1") at x = 4.
    park.order = {"C31", "C29", "C27", "C25", "C23", "C13", "C19", "C21", "C22", "C16", "C8", "C17",
                  "C9",  "C3",  "C5",  "C2",  "C14", "C36", "C1",  "C18", "C10", "C12", "C7", "C6",
                  "C4",  "C35", "C32", "C33", "C20", "C15", "C11", "C24", "C26", "C28", "C30"};
    // x = 2 puts the character between the two middle bays, and z = -7 keeps him 7 m off the row.
    park.characterFeet = {2, 0, -7};
    park.characterYaw = 0;
    return park;
}

// Measured along z, the lip is at 150 + 18 = 168, the landing's high edge at 168 + 16 = 184, the
// landing's foot at 184 + 30 = 214 and the end of the run-out at 214 + 150 = 364. Changing one
// length moves everything after it.
constexpr StuntCourseLayout kCity{
    .laneX = 0,
    .kickerStartZ = 150,
    .kickerLength = 18,
    .kickerHeight = 5,
    .width = 12,
    .gap = 16,
    .landingLength = 30,
    .landingHeight = 5,
    .runoutLength = 150,
    .takeoffKmh = 75,
};

// Same sums as for the city: lip at 194, high edge of the landing at 216, its foot at 256 and the
// end of the run-out at 416. That still lies inside the ground, which reaches z = 550.
constexpr StuntCourseLayout kAvatar{
    .laneX = 0,
    .kickerStartZ = 170,
    .kickerLength = 24,
    .kickerHeight = 7,
    .width = 14,
    .gap = 22,
    .landingLength = 40,
    .landingHeight = 7,
    .runoutLength = 160,
    .takeoffKmh = 85,
};

// The values are matched to LevelLook by position: sky, ambient, sun colour, sun intensity, music
// clip, clip length, zenith colour. Reordering the struct's fields would silently swap the
// colours, which share a type.
const LevelLook kCityLook{"Sky_CityDay", {0.55f, 0.58f, 0.62f, 1}, {1, 0.96f, 0.88f, 1}, 1.1f, "City Ramps Theme",
                          118,           {0.38f, 0.6f, 0.92f, 1}};
const LevelLook kAvatarLook{"Sky_AvatarDusk",      {0.35f, 0.45f, 0.6f, 1}, {0.7f, 0.85f, 1, 1}, 0.9f, "Avatar Drums", 104,
                            {0.45f, 0.3f, 0.6f, 1}};
const LevelLook kMissionLook{"Sky_Mission",           {0.5f, 0.5f, 0.5f, 1}, {1, 0.95f, 0.9f, 1}, 1.0f, "Chase Theme", 90,
                             {0.45f, 0.62f, 0.85f, 1}};

// The ramp looks: the material list holds as many entries as the larger ramp group has pieces.
std::vector<std::shared_ptr<engine::Material>> RampMaterials(const std::string& prefix) {
    // Four entries, because the landing group is the larger one with its ramp, two walls and
    // barrier; the take-off group has three pieces. Adding a piece to the landing calls for
    // another look here. The prefix only keeps the material names of the levels apart.
    return {Paint(prefix + " Ramp Red", {0.8f, 0.15f, 0.1f, 1}), Paint(prefix + " Ramp Blue", {0.1f, 0.3f, 0.85f, 1}),
            Paint(prefix + " Ramp Yellow", {0.95f, 0.8f, 0.1f, 1}), Paint(prefix + " Ramp Chrome", {0.8f, 0.82f, 0.85f, 1})};
}

}  // namespace

// Hands out the very constants the scene builders use, so a caller measuring the course can't
// drift from what was built. The reference stays valid for the whole run.
const StuntCourseLayout& CityCourse() { return kCity; }
const StuntCourseLayout& AvatarCourse() { return kAvatar; }

// ================================================================ stunt courses

namespace {

// These four build on one another, each adding the next length to the previous edge, so every
// piece, volume and prop placed through them follows when a layout value changes.
float LipZ(const StuntCourseLayout& c) { return c.kickerStartZ + c.kickerLength; }
float DropZ(const StuntCourseLayout& c) { return LipZ(c) + c.gap; }
float LandingEndZ(const StuntCourseLayout& c) { return DropZ(c) + c.landingLength; }
float CourseEndZ(const StuntCourseLayout& c) { return LandingEndZ(c) + c.runoutLength; }

// Take-off ramp and its guard walls: the first ramp group.
std::vector<Ref<GameObject>> TakeOff(const StuntCourseLayout& c, Transform* course) {
    const auto look = Paint("Kicker Deck", {0.6f, 0.6f, 0.6f, 1});
    // The walls stand on the ground and rise 1.5 m above the lip: 6.5 m for the city's 5 m kicker,
    // which is why their middle is at half that height.
    const float x = c.laneX, wall = c.kickerHeight + 1.5f;
    std::vector<Ref<GameObject>> group;
    group.emplace_back(RampPiece("Kicker", course, {x, 0, c.kickerStartZ}, 0, c.width, c.kickerLength, c.kickerHeight, look));
    // The wall is 0.6 m thick and its middle lies 0.3 m outside the deck, so its inner face is
    // flush with the deck's edge and takes nothing from the driving width. In the city that is x =
    // 6.0 to 6.6.
    for (float side : {-1.0f, 1.0f})
        group.emplace_back(RailPiece(side < 0 ? "KickerWallLeft" : "KickerWallRight", course,
                                     {x + side * (c.width / 2 + 0.3f), wall / 2, c.kickerStartZ + c.kickerLength / 2},
                                     {0.6f, wall, c.kickerLength}, look));
    return group;
}

// Landing ramp (it falls away from the gap), its guard walls and the run-out barrier: the second
// ramp group.
std::vector<Ref<GameObject>> Landing(const StuntCourseLayout& c, Transform* course) {
    const auto look = Paint("Landing Deck", {0.6f, 0.6f, 0.6f, 1});
    const float x = c.laneX, wall = c.landingHeight + 1.5f;
    std::vector<Ref<GameObject>> group;
    // The wedge starts at the far end and is turned by 180 degrees, so it rises back towards the
    // gap. In the city its foot is at z = 214 and its high edge at z = 184, facing the kicker's
    // lip.
    group.emplace_back(
        RampPiece("LandingRamp", course, {x, 0, LandingEndZ(c)}, 180, c.width, c.landingLength, c.landingHeight, look));
    for (float side : {-1.0f, 1.0f})
        group.emplace_back(RailPiece(side < 0 ? "LandingWallLeft" : "LandingWallRight", course,
                                     {x + side * (c.width / 2 + 0.3f), wall / 2, DropZ(c) + c.landingLength / 2},
                                     {0.6f, wall, c.landingLength}, look));
    // The barrier is 2 m thick and its middle is 1 m past the course's end, so the near face sits
    // exactly at the end of the run-out. It is three course widths wide, 36 m in the city, to stop
    // cars that drift sideways after landing.
    group.emplace_back(RailPiece("RunoutBarrier", course, {x, 1.5f, CourseEndZ(c) + 1}, {c.width * 3, 3, 2}, look));
    return group;
}

// Volumes along the course: start line on the take-off slope (the run is armed while the car
// still climbs, so it is never on flat ground there), fall-out in the gap and beside the
// landing, camera zones around the jump.
void CourseVolumes(const StuntCourseLayout& c, Transform* course, GameObject* rig) {
    const float x = c.laneX;
    // 3 m up the slope the city's deck is about 5 * 3 / 18 = 0.83 m high, so a volume from the
    // ground to 3 m still catches the car.
    StartLine(course, {x, 1.5f, c.kickerStartZ + 3}, {c.width, 3, 1});
    Sign("StartBanner", course, {x, c.kickerHeight + 4, c.kickerStartZ + 3}, 0, "StartLine");

    // Half a metre shorter than the gap, which leaves 0.25 m free at each ramp: in the city it
    // covers z = 168.25 to 183.75. A volume of full length would touch the ramps' ends. It is only
    // 2 m high, well under the lip, so a clean jump passes over it.
    FallOutVolume("GapFallOut", course, {x, 1, (LipZ(c) + DropZ(c)) / 2}, {c.width + 20, 2, c.gap - 0.5f});
    // The side strips run from the landing's high edge to the end of the run-out. In the city each
    // covers 7 to 23 m from the lane's middle, leaving the 12 m deck and its walls, which end at
    // 6.6 m, outside the volume.
    const float besideLength = c.landingLength + c.runoutLength;
    for (float side : {-1.0f, 1.0f})
        FallOutVolume(side < 0 ? "LandingFallOutLeft" : "LandingFallOutRight", course,
                      {x + side * (c.width / 2 + 9), 0.75f, DropZ(c) + besideLength / 2}, {16, 1.5f, besideLength});

    // A car meets the zones in the order near, side view, wheel cut, far: z = 125, 142, 167 and
    // 190 in the city, with the start line at 153 between the second and third. Keep that order
    // when moving one, as the shots build on the approach, take-off and landing.
    NearCameraVolume("CloseCamZone", course, {x, 2, c.kickerStartZ - 25}, {c.width + 8, 4, 2}, rig);
    SideViewRotation(course, {x, 2, c.kickerStartZ - 8}, {c.width + 8, 4, 2});
    WheelCameraCut(course, {x, c.kickerHeight + 2, LipZ(c) - 1}, {c.width, 4, 2});
    // Tall and wide on purpose: it reaches up to y = 16 and 15 m past each side of the deck, so a
    // car that is still in the air or off its line crosses it too.
    FarCameraVolume("FarCamZone", course, {x, 6, DropZ(c) + 6}, {c.width + 30, 20, 4}, rig);
}

// The world's edges: a vehicle that leaves the map fails the level, a character restarts it.
void Edges(Transform* parent, Vector3 center, float size) {
    const float h = size / 2;
    struct Side {
        const char* name;
        Vector3 at;
        Vector3 extent;
    };
    // The inner faces lie exactly at half the world size. North and south are 80 m longer than the
    // world, so they also cover the corners that the 40 m deep east and west boxes would leave
    // open.
    const Side sides[] = {{"North", {0, 0, h + 20}, {size + 80, 30, 40}},
                          {"South", {0, 0, -h - 20}, {size + 80, 30, 40}},
                          {"East", {h + 20, 0, 0}, {40, 30, size}},
                          {"West", {-h - 20, 0, 0}, {40, 30, size}}};
    for (const Side& s : sides) {
        // Lowered by 12 m, the 30 m high box reaches from 27 m below the ground to 3 m above it,
        // catching both a car that rolls over the edge and one that is already falling. The two
        // volumes share one box because each answers to a different visitor.
        VehicleFailVolume(std::string("Abyss") + s.name, parent, center + s.at + Vector3{0, -12, 0}, s.extent);
        CharacterFailVolume(std::string("Drop") + s.name, parent, center + s.at + Vector3{0, -12, 0}, s.extent);
    }
}

// Under the whole world, far below its edges: whatever leaves the map (or falls through it all
// the same) lands here, and the run ends as a fall. A stunt run gets the fall-out reward and
// ends when the car comes to rest on the floor; a mission fails, as at the world's edges; a
// character restarts the level. The floor is a solid slab ten metres thick at the bottom of a
// pit, whose walls keep a car still under throttle from driving off it.
void WorldFloor(Transform* parent, Vector3 center, float size, LevelMode mode) {
    // The pit reaches 200 m beyond the world on each side, so something that leaves at speed still
    // comes down inside it.
    const float top = -60, span = size + 400, wall = 40;
    const auto rock = Paint("Abyss Floor", {0.12f, 0.12f, 0.14f, 1});
    // The middle is half the slab's thickness below `top`, which puts the surface at y = -60.
    Block("WorldFloor", parent, center + Vector3{0, top - 5, 0}, {span, 10, span}, rock);
    // Each wall's inner face is flush with the slab's edge, and the extra 20 m of length closes
    // the corners. They rise from y = -60 to y = -20 and so stay out of sight below the ground.
    const Vector3 walls[][2] = {{{0, 0, span / 2 + 5}, {span + 20, wall, 10}},
                                {{0, 0, -span / 2 - 5}, {span + 20, wall, 10}},
                                {{span / 2 + 5, 0, 0}, {10, wall, span + 20}},
                                {{-span / 2 - 5, 0, 0}, {10, wall, span + 20}}};
    for (int i = 0; i < 4; ++i)
        Block("WorldFloorWall" + std::to_string(i), parent, center + walls[i][0] + Vector3{0, top + wall / 2, 0}, walls[i][1],
              rock);
    // A 4 m layer resting on the slab, from y = -60 to y = -56, so a vehicle lying on the floor is
    // still inside it.
    const Vector3 above = center + Vector3{0, top + 2, 0};
    // `mode` has to match the one given to BuildLevelRig, since it decides whether a vehicle's
    // fall counts as a stunt result or a failed mission. The character's volume is the same in
    // both.
    if (mode == LevelMode::Stunt) FallOutVolume("WorldFloorFallOut", parent, above, {span, 4, span});
    else VehicleFailVolume("WorldFloorFail", parent, above, {span, 4, span});
    CharacterFailVolume("WorldFloorDrop", parent, above, {span, 4, span});
}

// A pond by the car park: drive or walk into it and the level is over.
void Pond(Transform* parent, Vector3 center, Vector3 size) {
    // The water is a visual prop without a collider; the two volumes above it, from the ground up
    // to 1.2 m, are what end the level.
    Prop("PondWater", parent, center, {size.x, 0.1f, size.z}, Paint("Water", {0.1f, 0.35f, 0.6f, 0.8f}));
    VehicleFailVolume("PondFail", parent, center + Vector3{0, 0.6f, 0}, size);
    CharacterFailVolume("PondDrown", parent, center + Vector3{0, 0.6f, 0}, size);
}

// Alternative layouts under and beside the jump; one is shown at random.
std::vector<Ref<GameObject>> Layouts(const StuntCourseLayout& c, Transform* parent) {
    const float gapMid = (LipZ(c) + DropZ(c)) / 2, x = c.laneX;
    std::vector<Ref<GameObject>> layouts;

    // Each layout is a parent object whose pieces are shown or hidden together. All of them are
    // returned hidden, for MaterialChange to pick from.
    GameObject* buses = GameObject::Create("Layout_BusJump", parent);
    // Buses 2.5 m wide at a 3 m step stand at x = -4.5, -1.5, 1.5 and 4.5, half a metre apart and
    // centred on the lane. At 2.8 m they stay below the lip in both courses.
    for (int i = 0; i < 4; ++i)
        Block("ParkedBus" + std::to_string(i), buses->transform(), {x - 4.5f + 3 * static_cast<float>(i), 1.4f, gapMid},
              {2.5f, 2.8f, 9}, Paint("Bus Yellow", {1, 0.75f, 0, 1}));
    buses->SetActive(false);
    layouts.emplace_back(buses);

    GameObject* containers = GameObject::Create("Layout_Containers", parent);
    for (int i = 0; i < 6; ++i) {
        // Odd and even numbers go to opposite sides, and the whole-number division i / 2 gives the
        // storey: pieces 0 and 1 have their middle at 1.3 m, 2 and 3 at 3.9 m, 4 and 5 at 6.5 m.
        // The stacks stand beyond the gap's fall-out volume.
        const float side = i % 2 ? 1.0f : -1.0f;
        Block("Container" + std::to_string(i), containers->transform(),
              {x + side * (c.width / 2 + 14), 1.3f + 2.6f * static_cast<float>(i / 2), gapMid}, {6, 2.6f, 12},
              Paint("Container Rust", {0.6f, 0.25f, 0.1f, 1}));
    }
    containers->SetActive(false);
    layouts.emplace_back(containers);

    GameObject* rings = GameObject::Create("Layout_FireRings", parent);
    // The rings are props, not blocks, so a car flies through them without hitting anything. They
    // hang 6 m above lip height, 4, 9 and 14 m past the lip, which fits in the shorter 16 m gap.
    for (int i = 0; i < 3; ++i)
        Prop("FireRing" + std::to_string(i), rings->transform(), {x, c.kickerHeight + 6, LipZ(c) + 4 + 5 * static_cast<float>(i)},
             {9, 9, 0.4f}, Paint("Fire", {1, 0.4f, 0, 1}));
    rings->SetActive(false);
    layouts.emplace_back(rings);
    return layouts;
}

// Billboards along the approach: one of three boards, with one of three posters.
void Billboards(const StuntCourseLayout& c, Transform* parent) {
    auto* selector = GameObject::Create("Billboards", parent)->AddComponent<RandomSelector>();
    // One material is shared by all the boards, so a poster put on it appears on whichever board
    // is shown.
    selector->Mat = Paint("Billboard Poster", Color::white());
    for (const char* poster : {"Poster_Tyres", "Poster_Energy", "Poster_Jump"})
        selector->AllTextures.push_back(std::make_shared<engine::Texture2D>(512, 256, poster));
    const char* boards[] = {"Billboard_Tall", "Billboard_Wide", "Billboard_Twin"};
    for (int i = 0; i < 3; ++i) {
        // The boards stand on the same spot with widths of 10, 13 and 16 m; they would overlap if
        // more than one stayed visible.
        GameObject* board = Prop(boards[i], selector->transform(), {c.laneX + 22, 6, c.kickerStartZ - 60},
                                 {10 + 3 * static_cast<float>(i), 5, 0.5f}, selector->Mat, -30);
        selector->pipes.emplace_back(board);
    }
    // Cones or barrels beside the landing, one set or the other.
    auto* props = GameObject::Create("TrackProps", parent)->AddComponent<RandomSelector>();
    // Three sets compete for the same five places, so only one may be shown. This selector gets no
    // material or textures, as the choice here is only between objects.
    for (const char* set : {"Cones", "Barrels", "HayBales"}) {
        GameObject* group = GameObject::Create(set, props->transform());
        for (int i = 0; i < 5; ++i)
            Prop(std::string(set) + std::to_string(i), group->transform(),
                 {c.laneX - c.width / 2 - 3, 0.5f, LandingEndZ(c) + 10 + 8 * static_cast<float>(i)}, {1, 1, 1},
                 Paint(set, {1, 0.5f, 0, 1}));
        props->pipes.emplace_back(group);
    }
}

void StuntScenery(const StuntCourseLayout& c, Transform* parent, bool avatar) {
    const float x = c.laneX;
    // Opposite signs make the two rotors turn in opposite directions.
    Windmill("Windmill1", parent, {x - 60, 0, c.kickerStartZ}, 1.5f);
    Windmill("Windmill2", parent, {x + 70, 0, DropZ(c) + 40}, -1.0f);
    SwingingSign("SpeedSign", parent, {x - c.width / 2 - 4, 5, c.kickerStartZ - 40}, 12, 1.6f,
                 avatar ? "SpeedAdviceAvatar" : "SpeedAdviceCity");
    ScrollingScreen("GiantScreen", parent, {x + 35, 12, DropZ(c)}, {16, 9, 0.4f}, 0.15f, 0.5f);
    ScrollingScreen("Conveyor", parent, {x - 25, 0.3f, 40}, {4, 0.4f, 30}, 0.6f, 0);
    for (int i = 0; i < 5; ++i)
        Cloud("Cloud" + std::to_string(i), parent,
              {x - 200 + 90 * static_cast<float>(i), 90 + 7 * static_cast<float>(i % 2), 300 - 40 * static_cast<float>(i)},
              15 * static_cast<float>(i), 1.5f + 0.5f * static_cast<float>(i % 3));
    TrackCamera("LandingCamera", parent, {x + 20, 8, DropZ(c)}, false);
    TrackCamera("KickerCamera", parent, {x - 20, 6, c.kickerStartZ}, true);
    SideViewAnchor(parent);
    if (avatar) {
        // Rocks alternate between 45 m left and right, and each is 6 m higher and 50 m farther
        // than the last. They are solid, but the lowest underside is at 22 m and they keep at
        // least 40 m from the lane's middle.
        for (int i = 0; i < 6; ++i)
            Block("FloatingRock" + std::to_string(i), parent,
                  {x + (i % 2 ? 45.0f : -45.0f), 25 + 6 * static_cast<float>(i), 80 + 50 * static_cast<float>(i)}, {10, 6, 10},
                  Paint("Glow Rock", {0.3f, 0.5f, 0.7f, 1}));
    } else {
        // The towers' inner faces are 51 m from the lane's middle, leaving the patrol routes at 30
        // m free.
        for (int i = 0; i < 8; ++i)
            Block("Tower" + std::to_string(i), parent, {x + (i % 2 ? 60.0f : -60.0f), 20, 60 + 45 * static_cast<float>(i)},
                  {18, 40, 18}, Paint("Glass Tower", {0.5f, 0.6f, 0.7f, 1}));
    }
}

void BuildStuntLevel(const StuntCourseLayout& c, const LevelLook& look, const char* prefix, bool avatar) {
    const float worldSize = 800;
    const Vector3 worldCenter{c.laneX, 0, 150};
    LevelBuilder::Ground("Ground", worldCenter, worldSize, worldSize);
    // Must come before the course, because the camera volumes are bound to the rig's camera
    // object.
    LevelRig rig = BuildLevelRig(CarPark(), look, LevelMode::Stunt);

    GameObject* course = GameObject::Create("Course");
    auto* ramps = course->AddComponent<MaterialChange>();
    ramps->matAll = RampMaterials(prefix);
    ramps->vuzeAll = TakeOff(c, course->transform());
    ramps->vuze2All = Landing(c, course->transform());
    ramps->Thems = Layouts(c, course->transform());
    CourseVolumes(c, course->transform(), rig.carCamera);
    // The chasers patrol in opposite directions, 30 m to either side of the lane. That is outside
    // the fall-out strips, which reach 23 m in the city and 24 m on the avatar course.
    PoliceCars(ramps, course->transform(), {{c.laneX - 30, 0, 20}, {c.laneX - 30, 0, CourseEndZ(c)}},
               {{c.laneX + 30, 0, CourseEndZ(c)}, {c.laneX + 30, 0, 20}});

    GameObject* scenery = GameObject::Create("Scenery");
    Billboards(c, scenery->transform());
    StuntScenery(c, scenery->transform(), avatar);
    Pond(scenery->transform(), {-95, 0, -35}, {30, 1.2f, 20});
    Edges(scenery->transform(), worldCenter, worldSize);
    // Gets the same centre and size as the ground and the edges; the three have to agree, or gaps
    // open between them.
    WorldFloor(scenery->transform(), worldCenter, worldSize, LevelMode::Stunt);
}

}  // namespace

void BuildStuntScene() { BuildStuntLevel(kCity, kCityLook, "City", false); }

void BuildAvatarScene() { BuildStuntLevel(kAvatar, kAvatarLook, "Avatar", true); }

// ================================================================ missions

namespace {

enum class ThiefKind { OnFoot, InCar };

struct TaskPlan {
    // Chooses which of two quite different objects Thief() builds: a trigger capsule on foot, or a
    // car with a solid body and a blast.
    ThiefKind thief;
    Vector3 marker;              // the start marker's ground point
    std::vector<Vector3> route;  // the thief's loop, from his starting point
    float speed;                 // m/s
};

struct ThemePlan {
    const char* name;
    const char* sky;
    Color ambient;
    Color buildings;
    std::vector<TaskPlan> tasks;  // task i is briefed with text i: at most five
    Color skyColor;               // the sky material's colour: the zenith
};

// A loop around a rectangle (centre, half sizes), starting at its near left corner.
std::vector<Vector3> Loop(Vector3 center, float halfX, float halfZ) {
    // The points run right, away, then left, and the follower's default looping closes the
    // rectangle. Loop({-30, 0, 120}, 35, 25) gives (-65, 95), (5, 95), (5, 145), (-65, 145) in x
    // and z: 240 m, or about 27 s a lap at 9 m/s.
    return {center + Vector3{-halfX, 0, -halfZ}, center + Vector3{halfX, 0, -halfZ}, center + Vector3{halfX, 0, halfZ},
            center + Vector3{-halfX, 0, halfZ}};
}

// Task 0's briefing speaks of a car and task 4's of a chase: those thieves drive.
const std::vector<ThemePlan>& Themes() {
    // Built once, on the first call. A task's place in its list is its number, so inserting one
    // shifts the briefings of those after it. Every route starts beyond z = 90 while the markers
    // end before z = 70, so no thief runs through a start marker.
    static const std::vector<ThemePlan> themes = {
        {"Downtown",
         "Sky_Downtown",
         {0.55f, 0.57f, 0.6f, 1},
         {0.55f, 0.6f, 0.68f, 1},
         {{ThiefKind::InCar, {-30, 0, 55}, Loop({-30, 0, 120}, 35, 25), 9},
          {ThiefKind::OnFoot, {0, 0, 55}, Loop({0, 0, 105}, 18, 14), 3.5f},
          {ThiefKind::OnFoot, {30, 0, 55}, Loop({35, 0, 110}, 20, 15), 3.5f}},
         {0.4f, 0.6f, 0.9f, 1}},
        {"Harbour",
         "Sky_Harbour",
         {0.75f, 0.55f, 0.45f, 1},
         {0.5f, 0.3f, 0.2f, 1},
         {{ThiefKind::InCar, {-25, 0, 60}, Loop({-20, 0, 130}, 40, 25), 9.5f},
          {ThiefKind::OnFoot, {0, 0, 60}, Loop({0, 0, 110}, 16, 16), 3.8f},
          {ThiefKind::OnFoot, {25, 0, 60}, Loop({30, 0, 115}, 22, 12), 3.8f},
          {ThiefKind::OnFoot, {50, 0, 60}, Loop({55, 0, 110}, 15, 15), 3.8f}},
         {0.85f, 0.55f, 0.4f, 1}},
        {"Desert",
         "Sky_Desert",
         {0.85f, 0.75f, 0.55f, 1},
         {0.75f, 0.6f, 0.4f, 1},
         {{ThiefKind::InCar, {-30, 0, 65}, Loop({-30, 0, 140}, 45, 30), 10},
          {ThiefKind::OnFoot, {0, 0, 65}, Loop({0, 0, 115}, 20, 15), 4},
          {ThiefKind::OnFoot, {30, 0, 65}, Loop({30, 0, 120}, 18, 18), 4}},
         {0.55f, 0.7f, 0.9f, 1}},
        {"Night",
         "Sky_Night",
         {0.15f, 0.18f, 0.3f, 1},
         {0.2f, 0.2f, 0.3f, 1},
         {{ThiefKind::InCar, {-40, 0, 60}, Loop({-40, 0, 125}, 35, 25), 9},
          {ThiefKind::OnFoot, {-15, 0, 60}, Loop({-15, 0, 105}, 15, 12), 3.5f},
          {ThiefKind::OnFoot, {10, 0, 60}, Loop({10, 0, 110}, 18, 14), 3.5f},
          {ThiefKind::OnFoot, {35, 0, 60}, Loop({35, 0, 110}, 16, 16), 3.5f},
          {ThiefKind::InCar, {60, 0, 60}, Loop({60, 0, 130}, 30, 30), 10}},
         {0.05f, 0.07f, 0.18f, 1}},
    };
    return themes;
}

// The briefing popup, the countdown overlay and the start marker of one task.
struct TaskInterface {
    GameObject* briefing;
    // Also the thief's start signal: his RouteFollower waits until this object is shown.
    GameObject* countdown;
};

TaskInterface TaskPages(Transform* task, GameObject* pauseButton) {
    // Both pages are created hidden and belong to the task, so they can't appear while the task
    // itself is switched off.
    GameObject* countdown = Node("TaskTimer", task, {640, 660, 0}, false);
    LabelNode("TimeLeftLabel", countdown->transform(), {560, 660, 0}, "TimeLeft");
    GameObject* timerText = Node("TimerText", countdown->transform(), {700, 660, 0});
    timerText->AddComponent<engine::Text>()->text = "01:01";
    timerText->AddComponent<Timer>();

    GameObject* briefing = Node("TaskBriefing", task, {640, 360, 0}, false);
    Backdrop("TaskBriefingBackdrop", briefing->transform());
    LabelNode("TaskBriefingTitle", briefing->transform(), {640, 560, 0}, "Mission");
    // The handler carries what the OK button acts on: the countdown and the level page's pause
    // button. The button is bound through a Ref, so a click does nothing once the handler is gone.
    auto* handler = briefing->AddComponent<TaskPopUpHandler>();
    handler->TimerCanvas = countdown;
    handler->PauseButt = pauseButton;
    handler->TaskPopUpDescriptions = ValueText("TaskDescription", briefing->transform(), {640, 420, 0});
    UIButton("TaskOkButton", briefing->transform(), {640, 240, 0}, handler, &TaskPopUpHandler::Okclick, "Ok");
    return {briefing, countdown};
}

void Thief(const TaskPlan& plan, Transform* task, GameObject* countdown) {
    if (plan.thief == ThiefKind::OnFoot) {
        GameObject* thief = GameObject::Create("Thief", task);
        thief->SetTag("Thief");
        // Raised by half the capsule's 1.8 m height, so its lower end touches the ground.
        thief->transform()->SetPosition(plan.route.front() + Vector3{0, 0.9f, 0});
        auto* capsule = thief->AddComponent<engine::CapsuleCollider>();
        // A trigger doesn't push back: a vehicle or character runs into the thief without being
        // stopped by him.
        capsule->isTrigger = true;
        capsule->radius = 0.6f;
        capsule->height = 1.8f;
        Dress(thief, Paint("Thief Hoodie", {0.15f, 0.15f, 0.15f, 1}));
        auto* run = thief->AddComponent<RouteFollower>();
        run->route = plan.route;
        run->speed = plan.speed;
        run->startWhenShown = countdown;
        return;
    }
    const float ride = VehicleRideHeight();
    GameObject* car = GameObject::Create("ThiefCar", task);
    car->transform()->SetPosition(plan.route.front() + Vector3{0, ride, 0});
    // The car carries two boxes. This one is solid and has the same size and middle as the visible
    // body below.
    auto* body = car->AddComponent<engine::BoxCollider>();
    body->size = {1.8f, 1.0f, 4.4f};
    body->center = {0, 0.25f, 0};
    // The trigger box reaches 0.4 m past the solid one at the sides and ends and 0.3 m above and
    // below. Contact is therefore noticed before the solid body holds the other vehicle off.
    auto* reach = car->AddComponent<engine::BoxCollider>();
    reach->isTrigger = true;
    reach->size = {2.6f, 1.6f, 5.2f};
    reach->center = {0, 0.25f, 0};
    auto* blast = car->AddComponent<ThiefCarBlast>();
    GameObject* carBody = Prop("CarBody", car->transform(), car->transform()->position() + Vector3{0, 0.25f, 0},
                               {1.8f, 1.0f, 4.4f}, Paint("Thief Car Paint", {0.1f, 0.5f, 0.2f, 1}));
    GameObject* fire = Prop("CarBlastParticle", car->transform(), car->transform()->position() + Vector3{0, 1.5f, 0}, {3, 3, 3},
                            Paint("Explosion", {1, 0.5f, 0.1f, 1}));
    // Hidden until the blast. The same object is the follower's stop signal below, so showing the
    // fire also halts the wreck; replacing it means changing both references.
    fire->SetActive(false);
    blast->CarBody = carBody;
    blast->CarBlastParticle = fire;
    blast->NewMaterial = Paint("Burnt Wreck", {0.1f, 0.08f, 0.07f, 1});
    auto* drive = car->AddComponent<RouteFollower>();
    drive->route = plan.route;
    drive->speed = plan.speed;
    drive->startWhenShown = countdown;
    drive->stopWhenShown = fire;
}

GameObject* Task(int index, const TaskPlan& plan, Transform* taskSet, GameObject* minimap, GameObject* pauseButton) {
    GameObject* task = GameObject::Create("Task" + std::to_string(index), taskSet);
    TaskInterface pages = TaskPages(task->transform(), pauseButton);

    // Lifted by half its height, the 8 x 8 m box covers the ground up to 4 m.
    GameObject* marker = LevelBuilder::TriggerBox("TaskStart", plan.marker + Vector3{0, 2, 0}, {8, 4, 8});
    marker->transform()->SetParent(task->transform());
    auto* trigger = marker->AddComponent<TaskTrigger>();
    trigger->MapCanvas = minimap;
    trigger->TaskBg = pages.briefing;
    Prop("TaskStartBeacon", marker->transform(), plan.marker + Vector3{0, 0.05f, 0}, {8, 0.1f, 8},
         Paint("Marker Glow", {1, 0.85f, 0, 0.6f}));
    Sign("TaskStartSign", marker->transform(), plan.marker + Vector3{0, 5, 0}, 0, "Mission");

    Thief(plan, task->transform(), pages.countdown);
    // The whole task starts switched off, with marker, pages and thief, and is left for TasksOn to
    // choose.
    task->SetActive(false);
    return task;
}

// A theme's scenery: a ring of buildings around the play area, away from the thieves' routes.
GameObject* ThemeScenery(const ThemePlan& theme, Transform* parent) {
    GameObject* scenery = GameObject::Create(std::string("Theme_") + theme.name, parent);
    const auto material = Paint(std::string(theme.name) + " Buildings", theme.buildings);
    for (int i = 0; i < 10; ++i) {
        // The ten blocks form a row from x = -150 to x = 147 with 13 m between them. Their front
        // is at z = 220, well past the farthest route, which ends at z = 170.
        const float x = -150 + 33 * static_cast<float>(i);
        Block(std::string(theme.name) + "Block" + std::to_string(i), scenery->transform(), {x, 12, 230},
              {20, 24 + 4 * static_cast<float>(i % 3), 20}, material);
    }
    // The comparison goes through std::string because the name is a plain character pointer, and
    // comparing pointers wouldn't compare the text. Renaming a theme in the table drops its extras
    // here.
    if (std::string(theme.name) == "Night")
        ScrollingScreen("NeonScreen", scenery->transform(), {0, 30, 218}, {30, 12, 0.4f}, 0.3f, 0.5f);
    if (std::string(theme.name) == "Harbour") {
        Prop("HarbourWater", scenery->transform(), {0, 0.02f, 300}, {400, 0.1f, 80}, Paint("Sea", {0.05f, 0.25f, 0.45f, 1}));
        // Being children of the theme's scenery, these volumes work only while the harbour is
        // shown; in the other themes the same ground can be driven on.
        VehicleFailVolume("HarbourFail", scenery->transform(), {0, 0.6f, 300}, {400, 1.2f, 80});
        CharacterFailVolume("HarbourDrown", scenery->transform(), {0, 0.6f, 300}, {400, 1.2f, 80});
    }
    scenery->SetActive(false);
    return scenery;
}

}  // namespace

void BuildMissionScene() {
    const Vector3 worldCenter{0, 0, 100};
    const float worldSize = 700;
    LevelBuilder::Ground("Ground", worldCenter, worldSize, worldSize);
    LevelRig rig = BuildLevelRig(CarPark(), kMissionLook, LevelMode::Mission);

    // The mission scene keeps its ramps plain, but the chasers still come out when a drive starts.
    GameObject* course = GameObject::Create("Course");
    auto* look = course->AddComponent<MaterialChange>();
    // Filled before the ramp is made, since the ramp takes its look from the first entry.
    look->matAll = RampMaterials("Mission");
    look->vuzeAll.emplace_back(RampPiece("CityRamp", course->transform(), {-90, 0, 60}, 0, 10, 16, 3, look->matAll[0]));
    PoliceCars(look, course->transform(), {{-120, 0, 20}, {-120, 0, 180}}, {{120, 0, 180}, {120, 0, 20}});
    // The briefing's OK button widens the camera through this volume's component.
    FarCameraVolume("CarParkExit", course->transform(), {0, 2, 12}, {140, 4, 2}, rig.carCamera);

    // One map serves every task: each start marker gets this same hidden object. Its camera is a
    // child and is switched on and off with it.
    GameObject* minimap = Node("MiniMap", rig.canvas, {1210, 540, 0}, false);
    minimap->AddComponent<engine::Image>()->sprite = engine::Sprite::Named("MiniMapFrame");
    GameObject* minimapCamera = GameObject::Create("MiniMapCamera", minimap->transform());
    minimapCamera->AddComponent<engine::Camera>()->fieldOfView = 30;
    minimapCamera->AddComponent<MiniMapController>();

    GameObject* themesRoot = GameObject::Create("Themes");
    auto* ambi = themesRoot->AddComponent<AmbiColor>();
    ambi->levelPage = rig.page->gameObject();
    // The four lists of AmbiColor run in parallel: index i in scenery, sky, ambient colour and
    // task set must mean the same theme. Each pass adds exactly one entry to each, so a theme must
    // never skip one of them.
    for (const ThemePlan& theme : Themes()) {
        ambi->Thems.emplace_back(ThemeScenery(theme, themesRoot->transform()));
        ambi->GiveSkyboxes.push_back(Paint(theme.sky, theme.skyColor));
        ambi->Givecolours.push_back(theme.ambient);
        GameObject* taskSet = GameObject::Create(std::string("Tasks_") + theme.name, themesRoot->transform());
        auto* picker = taskSet->AddComponent<TasksOn>();
        for (std::size_t i = 0; i < theme.tasks.size(); ++i)
            picker->AllTasksInEachTheme.emplace_back(
                Task(static_cast<int>(i), theme.tasks[i], taskSet->transform(), minimap, rig.page->pausebtn.get()));
        // Switched off after its tasks are in place, so a theme's markers and thieves stay away
        // until that theme is chosen.
        taskSet->SetActive(false);
        ambi->ThemTasks.emplace_back(taskSet);
    }

    GameObject* scenery = GameObject::Create("Scenery");
    for (int i = 0; i < 4; ++i)
        Cloud("Cloud" + std::to_string(i), scenery->transform(),
              {-150 + 100 * static_cast<float>(i), 95, 200 - 30 * static_cast<float>(i)}, 20 * static_cast<float>(i), 2);
    Windmill("HarbourCrane", scenery->transform(), {-160, 0, 150}, 0.5f);
    SideViewAnchor(scenery->transform());
    Pond(scenery->transform(), {-95, 0, -35}, {30, 1.2f, 20});
    Edges(scenery->transform(), worldCenter, worldSize);
    // Mission mode makes a fall into the pit a failure, in line with the mode given to the rig
    // above.
    WorldFloor(scenery->transform(), worldCenter, worldSize, LevelMode::Mission);
}

}  // namespace content
