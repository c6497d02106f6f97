/*
 * Builds what the levels have in common: the vehicle table, the camera and canvas with their
 * pages, the parked vehicles, and small helpers for trigger volumes and scenery. BuildLevelRig is
 * the main entry; it runs the private builders in a fixed order, because later ones use objects
 * and LevelComplete fields that earlier ones made, and hands the main objects back in a LevelRig.
 * A vehicle id links the pieces: it finds the table row, names the parked object and picks the
 * prefab slot in RVehicleStarter. The helpers after BuildLevelRig stand alone and return the
 * object they made, except PoliceCars, which stores its cars in the MaterialChange it is given.
 */
#include "content/scenes/level_kit.h"

#include <functional>

#include "content/scenes/startup_scene.h"
#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "level/mission_tasks.h"
#include "level/replay_rig.h"
#include "level/triggers.h"
#include "menus/camera_behaviours.h"
#include "menus/music_player.h"
#include "menus/scenery.h"
#include "menus/vehicle_gate.h"
#include "menus/vehicle_starter.h"
#include "platform/audio.h"
#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/dashboard.h"
#include "platform/level_builder.h"
#include "platform/physics.h"
#include "platform/replay.h"
#include "platform/vehicle.h"
#include "services/plugin_manager.h"
#include "store/discount_pop_up_handler.h"

using engine::LevelBuilder;
using engine::Ref;

namespace content::level {

// ---------------------------------------------------------------- the vehicle table
//
// Mass, engine force and grip make the cars feel different; the top speed caps the engine. A
// heavy truck needs more force for the same pull, so power is given per vehicle, not per kilo.
const std::array<VehicleModel, 35>& VehicleModels() {
    // Built once, on the first call, so pointers to its rows stay valid for the rest of the run.
    // The array size must match the number of rows: too many rows will not compile, too few leave
    // blank ones at the end. The ids have a gap, since there is no C34, so a row's index cannot be
    // worked out from its id. For the pull per mass, C1 has 8200 / 1050, about 7.8, while the bus
    // C35 needs 30000 / 4200 to reach about 7.1.
    static const std::array<VehicleModel, 35> table = {{
        {"C1", "Hatchback", 1050, 8200, 2.4f, 170, {1.7f, 0.9f, 3.9f}, {0.85f, 0.15f, 0.15f, 1}},
        {"C2", "Rally Coupe", 1150, 9800, 2.7f, 185, {1.75f, 0.85f, 4.1f}, {0.1f, 0.45f, 0.85f, 1}},
        {"C3", "Street Sedan", 1350, 9800, 2.5f, 180, {1.8f, 0.9f, 4.4f}, {0.75f, 0.75f, 0.8f, 1}},
        {"C4", "Pickup", 1800, 12500, 2.3f, 165, {1.9f, 1.1f, 4.8f}, {0.3f, 0.5f, 0.25f, 1}},
        {"C5", "Beach Buggy", 800, 7600, 2.9f, 160, {1.6f, 0.8f, 3.3f}, {0.95f, 0.7f, 0.1f, 1}},
        {"C6", "Taxi", 1400, 9600, 2.4f, 175, {1.8f, 0.95f, 4.5f}, {1.0f, 0.85f, 0.1f, 1}},
        {"C7", "Delivery Van", 2100, 12800, 2.2f, 150, {1.95f, 1.4f, 4.9f}, {0.95f, 0.95f, 0.95f, 1}},
        {"C8", "Muscle Car", 1550, 14200, 2.4f, 215, {1.9f, 0.85f, 4.7f}, {0.1f, 0.1f, 0.12f, 1}},
        {"C9", "Station Wagon", 1450, 9600, 2.5f, 175, {1.8f, 1.0f, 4.7f}, {0.45f, 0.3f, 0.2f, 1}},
        {"C10", "Compact SUV", 1500, 10400, 2.6f, 175, {1.85f, 1.15f, 4.3f}, {0.2f, 0.6f, 0.6f, 1}},
        {"C11", "Hypercar", 1300, 19500, 3.1f, 260, {1.95f, 0.75f, 4.5f}, {0.95f, 0.35f, 0.0f, 1}},
        {"C12", "Retro Roadster", 950, 8600, 2.6f, 185, {1.65f, 0.8f, 3.8f}, {0.55f, 0.0f, 0.1f, 1}},
        {"C13", "Rally Legend", 1200, 15200, 3.0f, 225, {1.8f, 0.9f, 4.2f}, {0.9f, 0.9f, 0.9f, 1}},
        {"C14", "City Scooter Car", 700, 5600, 2.3f, 140, {1.5f, 0.9f, 2.8f}, {0.6f, 0.85f, 0.3f, 1}},
        {"C15", "Grand Tourer", 1650, 16500, 2.8f, 240, {1.95f, 0.85f, 4.8f}, {0.15f, 0.2f, 0.45f, 1}},
        {"C16", "Off-Roader", 2200, 15500, 2.9f, 170, {2.0f, 1.3f, 4.6f}, {0.4f, 0.35f, 0.2f, 1}},
        {"C17", "Hot Hatch", 1150, 11200, 2.7f, 200, {1.75f, 0.85f, 4.0f}, {0.95f, 0.95f, 0.2f, 1}},
        {"C18", "Drift Coupe", 1250, 12800, 2.0f, 210, {1.8f, 0.8f, 4.4f}, {0.7f, 0.1f, 0.7f, 1}},
        {"C19", "Sports Roadster", 1200, 15000, 2.9f, 235, {1.85f, 0.75f, 4.3f}, {0.9f, 0.1f, 0.2f, 1}},
        {"C20", "Police Interceptor", 1700, 15800, 2.7f, 230, {1.9f, 0.95f, 4.9f}, {0.1f, 0.1f, 0.4f, 1}},
        {"C21", "Stadium Truck", 1900, 16800, 2.8f, 190, {2.1f, 1.3f, 4.5f}, {0.2f, 0.8f, 0.2f, 1}},
        {"C22", "Luxury Saloon", 2000, 15000, 2.6f, 225, {1.95f, 1.0f, 5.2f}, {0.05f, 0.05f, 0.05f, 1}},
        {"C23", "Monster Truck", 3200, 26000, 3.2f, 160, {2.6f, 1.8f, 5.0f}, {0.1f, 0.55f, 0.9f, 1}},
        {"C24", "Trophy Truck", 2600, 23000, 3.0f, 200, {2.3f, 1.4f, 5.2f}, {0.85f, 0.45f, 0.1f, 1}},
        {"C25", "Le Mans Prototype", 1000, 17500, 3.2f, 280, {1.95f, 0.7f, 4.6f}, {0.1f, 0.7f, 0.35f, 1}},
        {"C26", "Electric Supercar", 1800, 21000, 3.0f, 250, {1.95f, 0.8f, 4.7f}, {0.8f, 0.85f, 0.95f, 1}},
        {"C27", "Armoured Truck", 3000, 24500, 2.7f, 150, {2.4f, 1.9f, 5.6f}, {0.35f, 0.35f, 0.3f, 1}},
        {"C28", "Desert Raider", 1600, 17000, 3.0f, 215, {2.0f, 1.1f, 4.4f}, {0.8f, 0.65f, 0.4f, 1}},
        {"C29", "Track Special", 1100, 17800, 3.1f, 265, {1.9f, 0.75f, 4.4f}, {1.0f, 0.55f, 0.0f, 1}},
        {"C30", "Rocket Dragster", 1000, 21000, 2.6f, 300, {1.8f, 0.7f, 5.5f}, {0.95f, 0.0f, 0.0f, 1}},
        {"C31", "Gold Edition", 1500, 19000, 3.0f, 270, {1.95f, 0.8f, 4.6f}, {0.85f, 0.7f, 0.2f, 1}},
        {"C32", "Tuner Coupe", 1250, 13000, 2.8f, 215, {1.8f, 0.8f, 4.3f}, {0.2f, 0.9f, 0.9f, 1}},
        {"C33", "Vintage Racer", 900, 11500, 2.5f, 205, {1.7f, 0.8f, 4.1f}, {0.1f, 0.35f, 0.15f, 1}},
        {"C35", "School Bus", 4200, 30000, 2.4f, 120, {2.5f, 2.2f, 8.5f}, {1.0f, 0.75f, 0.0f, 1}},
        {"C36", "Stunt Kart", 650, 6400, 3.0f, 150, {1.5f, 0.7f, 2.6f}, {0.2f, 0.2f, 0.2f, 1}},
    }};
    return table;
}

// Walks the table and compares ids exactly, so case matters. The result points into the static
// table and must not be freed. An id without a row, such as C34, gives nullptr; callers here test
// for that and skip the vehicle.
const VehicleModel* FindVehicleModel(const std::string& id) {
    for (const VehicleModel& m : VehicleModels())
        if (id == m.id) return &m;
    return nullptr;
}

// Works out how far a vehicle's origin is lifted above the ground, from the default wheel and
// suspension values of a VehicleController. With a radius of 0.4, a rest length of 0.3 and a wheel
// height of 0.2, for example, it would give 0.5. Parked shells and police cars get no controller
// here, so they take their height from this; a vehicle whose own wheel values differ from the
// defaults would not match it.
float VehicleRideHeight() {
    const engine::VehicleController defaults;
    return defaults.wheelRadius + defaults.suspensionRestLength - defaults.wheelHeight;
}

// Carries over just the values that affect driving and the chassis size. Paint and name are
// applied separately in DrivableModel, and any VehicleParams field not set here keeps its default.
engine::VehicleParams VehicleParamsOf(const VehicleModel& m) {
    engine::VehicleParams p;
    p.mass = m.mass;
    p.engineForce = m.engineForce;
    p.grip = m.grip;
    p.maxSpeed = m.maxSpeed;
    p.chassisSize = m.size;
    return p;
}

namespace {

// The body colour of a vehicle, shared by its parked shell and its drivable copy.
std::shared_ptr<engine::Material> BodyPaint(const VehicleModel& m) { return Paint(std::string(m.model) + " Paint", m.paint); }

}  // namespace

engine::Prefab DrivableModel(const VehicleModel& m, bool recordDrive) {
    // The lambda captures the row by value, so the prefab does not depend on the caller's
    // reference staying alive.
    return engine::Prefab{std::string("Drivable ") + m.id, [model = m, recordDrive](GameObject& root) {
                              root.SetTag("Player");
                              // This has to come first: the Chassis child and the
                              // VehicleController looked up below are expected to be made by it,
                              // and the controller is used without a null test.
                              LevelBuilder::BuildVehicle(root, VehicleParamsOf(model));
                              // Start markers look at the collider's own object, the other volumes at the root.
                              if (engine::Transform* chassis = root.transform()->Find("Chassis")) {
                                  chassis->gameObject()->SetTag("Player");
                                  Dress(chassis->gameObject(), BodyPaint(model));
                              }
                              auto* controller = root.GetComponent<engine::VehicleController>();
                              controller->engineClip =
                                  std::make_shared<engine::AudioClip>(std::string(model.model) + " Engine", 2.0f);
                              root.AddComponent<EnterExitCar>();
                              root.AddComponent<PlayerCarReverseFall>();
                              root.AddComponent<CheckTrigger>();
                              root.AddComponent<engine::ReplayMarker>();
                              // Missions get a cue on the car itself, set to begin with the drive.
                              // In the other mode the cue on the StartLine volume does this job,
                              // so the car carries none.
                              if (recordDrive) root.AddComponent<RecordingCue>()->atStart = true;
                          }};
}

// ---------------------------------------------------------------- level rig

namespace {

// Colour and intensity come from the level's look, but the angle is the same for each level:
// pitched 50 degrees and turned by -30. The ShadowLight tag marks this light for code that
// searches by tag.
GameObject* BuildSun(const LevelLook& look) {
    GameObject* sun = GameObject::Create("Sun");
    sun->SetTag("ShadowLight");
    sun->transform()->SetEulerAngles({50, -30, 0});
    auto* light = sun->AddComponent<engine::Light>();
    light->color = look.sunColor;
    light->intensity = look.sunIntensity;
    return sun;
}

// Only the background track comes from the look, with its length passed along. The two parallel
// clips and the 0.6 volume are the same for each level built here.
void BuildMusic(const LevelLook& look) {
    GameObject* music = GameObject::Create("BGMusic");
    auto* player = music->AddComponent<RPlayer>();
    player->music = std::make_shared<engine::AudioClip>(look.music, look.musicLength);
    player->musicvolume = 0.6f;
    // Crowd cheers and the start horn, started by name from the level's events.
    player->ParallelClip1 = std::make_shared<engine::AudioClip>("Crowd Cheer", 3.5f);
    player->ParallelClip2 = std::make_shared<engine::AudioClip>("Start Horn", 1.2f);
}

GameObject* BuildCameraRig() {
    GameObject* rigObject = GameObject::Create("CarCamera");
    // CharacterCamera carries the same MainCamera tag, so the tag alone does not tell the two
    // apart. Code that needs this one should use the reference passed on as LevelRig::carCamera
    // and RVehicleStarter::carcamera.
    rigObject->SetTag("MainCamera");
    rigObject->AddComponent<engine::Camera>()->fieldOfView = 65;
    rigObject->AddComponent<engine::CameraRig>();
    // The hood view keeps its own orientation, whatever the rig does around it.
    GameObject* hood = GameObject::Create("HoodCamAnchor", rigObject->transform());
    hood->transform()->SetLocalPosition({0, 1.2f, 0.6f});
    hood->AddComponent<stopHoodCamRotation>();
    return rigObject;
}

// Positions are written in the coordinates of the whole canvas, not relative to the parent: the
// dashboard is at y 90 and its speed text at y 108, so the text ends up 18 above it. The pages
// below use the same scheme, with 640, 360 as the centre and y growing upwards. ValueText nodes
// are kept in fields so that their text can change while playing, whereas LabelNode texts are
// chosen by a key.
GameObject* BuildDashboard(Transform* canvas) {
    // Between the steering and the pedal pads.
    GameObject* dash = Node("Dashboard", canvas, {640, 90, 0});
    dash->AddComponent<engine::Image>()->sprite = engine::Sprite::Named("Speedometer");
    auto* display = dash->AddComponent<engine::Dashboard>();
    display->speedText = ValueText("SpeedText", dash->transform(), {640, 108, 0}, "0");
    LabelNode("SpeedUnit", dash->transform(), {640, 78, 0}, "SpeedUnit");
    display->gearText = ValueText("GearText", dash->transform(), {640, 50, 0}, "N");
    return dash;
}

// The on-screen driving controls (shown while driving) and the walking joystick (on foot).
GameObject* BuildMobileControls(Transform* canvas) {
    // Starts hidden, because the level opens with the character on foot. RVehicleStarter later
    // receives this object as mobilecontrols.
    GameObject* controls = Node("MobileControls", canvas, {}, false);
    for (const auto& [name, x, y] : {std::tuple{"SteerLeft", 110.0f, 110.0f},
                                     {"SteerRight", 260.0f, 110.0f},
                                     {"Accelerate", 1180.0f, 130.0f},
                                     {"Brake", 1050.0f, 110.0f}})
        Picture(name, controls->transform(), {x, y, 0});
    return controls;
}

GameObject* BuildCharacter(const ParkLayout& park) {
    GameObject* character = LevelBuilder::Character("Character", park.characterFeet, park.characterYaw);
    GameObject* camera = GameObject::Create("CharacterCamera", character->transform());
    // The camera is a child of the character and so moves with it, 1.4 above its origin and 3.5
    // behind, tilted 12 degrees down.
    camera->transform()->SetLocalPosition({0, 1.4f, -3.5f});
    camera->transform()->SetLocalEulerAngles({12, 0, 0});
    camera->SetTag("MainCamera");
    camera->AddComponent<engine::Camera>();
    // BuildLockPanel fetches this component from the character to bind its buttons, so it has to
    // be added before that call.
    auto* player = character->AddComponent<EnterExitPlayer>();
    player->playerType = EnterExitPlayer::PlayerType::FPS;
    player->maxRayDistance = 2;
    player->TPSCamera = camera;
    player->followInstaUrl = GameSettings().String("Pages.FollowInstagram");
    player->subYoutubeUrl = GameSettings().String("Pages.SubscribeYoutube");
    Dress(character, Paint("Stunt Suit", {0.9f, 0.3f, 0.1f, 1}));
    return character;
}

// The lock panel (the gate) with its drive, social, buy and video buttons; it hangs over the
// view while the character faces a parked vehicle.
void BuildLockPanel(Transform* canvas, GameObject* character) {
    // Both components must already be on the character, which is why BuildLevelRig calls
    // BuildCharacter first. The drive and unlock buttons call the player, while the buy and video
    // buttons call the gate.
    auto* player = character->GetComponent<EnterExitPlayer>();
    auto* onFoot = character->GetComponent<engine::OnFootController>();

    GameObject* panel = Node("LockPanel", canvas, {640, 200, 0});
    auto* gate = panel->AddComponent<PurchaseChecr>();
    Transform* p = panel->transform();
    // The drive button and the four unlock buttons below share one position, so no more than one
    // should be active at a time. The gate holds a reference to each of them for that purpose.
    gate->drivebutton = UIButton("DriveButton", p, {640, 200, 0}, player, &EnterExitPlayer::StartDrivePress, "Drive");
    gate->sharebtn =
        UIButton("ShareUnlockButton", p, {640, 200, 0}, player, &EnterExitPlayer::ShareFbPressUnlock, "ShareToUnlock");
    gate->twitterSharebtn =
        UIButton("TweetUnlockButton", p, {640, 200, 0}, player, &EnterExitPlayer::ShareTwitterPressUnlock, "TweetToUnlock");
    gate->SubYoutubebtn =
        UIButton("SubscribeUnlockButton", p, {640, 200, 0}, player, &EnterExitPlayer::SubYoutubePressUnlock, "SubscribeToUnlock");
    gate->FollowInsta =
        UIButton("FollowUnlockButton", p, {640, 200, 0}, player, &EnterExitPlayer::followInstaPressUnlock, "FollowToUnlock");

    // The price, the video count, the balance and the two purchase buttons hang under one node, so
    // a single SetActive can show or hide them together. The drive and unlock buttons stay outside
    // it and are not affected.
    GameObject* lockset = Node("Lockset", p, {640, 260, 0});
    gate->Lockset = lockset;
    Transform* l = lockset->transform();
    lockset->AddComponent<engine::Image>()->sprite = engine::Sprite::Named("LockPanel");
    LabelNode("LockedTitle", l, {640, 360, 0}, "Locked");
    LabelNode("PriceLabel", l, {520, 300, 0}, "Price");
    gate->vehiclecost = ValueText("VehicleCost", l, {640, 300, 0});
    LabelNode("VideosLabel", l, {520, 260, 0}, "VideosLeft");
    gate->videocount = ValueText("VideoCount", l, {640, 260, 0});
    LabelNode("BalanceLabel", l, {520, 220, 0}, "YourCash");
    gate->totalcash = ValueText("TotalCash", l, {640, 220, 0});
    UIButton("BuyButton", l, {540, 160, 0}, gate, &PurchaseChecr::OnBuyClick, "BuyWithCash");
    UIButton("WatchVideoButton", l, {740, 160, 0}, gate, &PurchaseChecr::OnWatchVidClick, "WatchVideo");

    // The on-foot controller needs the drive button made above, so this wiring comes last. The
    // joystick is a child of the canvas rather than of the panel, so hiding the panel does not
    // take away the walking controls.
    onFoot->startDriveButton = gate->drivebutton;
    onFoot->characterControls = Picture("WalkJoystick", canvas, {160, 140, 0});
}

void BuildVehiclePark(const ParkLayout& park) {
    GameObject* parkRoot = GameObject::Create("CarPark");
    const float ride = VehicleRideHeight();
    for (std::size_t i = 0; i < park.order.size(); ++i) {
        // An id without a table row leaves its bay empty instead of closing the gap, because the
        // position comes from the index in the order. With the order C1, C34, C3 and a step of 4
        // along x, C3 still stands 8 from the first bay and the middle one stays free.
        const VehicleModel* m = FindVehicleModel(park.order[i]);
        if (!m) continue;
        const Vector3 ground = park.firstBay + park.bayStep * static_cast<float>(i);
        // The collider sits on the object named by the id: the look ray and the drive button
        // both identify the vehicle by that name.
        GameObject* parked = GameObject::Create(m->id, parkRoot->transform());
        // The lift by the ride height is added to the ground point, so the bay coordinates in the
        // layout describe the floor and not the vehicle's origin.
        parked->transform()->SetPositionAndRotation(ground + Vector3{0, ride, 0},
                                                    engine::Quaternion::Euler(0, park.vehicleYaw, 0));
        auto* box = parked->AddComponent<engine::BoxCollider>();
        box->size = m->size;
        // The box is raised from the object's origin to the height the level builder gives for a
        // chassis of this size, so taller bodies keep their collider around the body.
        box->center = {0, LevelBuilder::ChassisCenterHeight(m->size), 0};
        Dress(parked, BodyPaint(*m));
        parked->AddComponent<EnterExitCar>();
        // The bay's plate with the model's name (a name, not translated).
        GameObject* plate = GameObject::Create(std::string(m->id) + " Plate", parkRoot->transform());
        // The plate lies flat, pitched 90 degrees, and 0.05 above the floor so that the two
        // surfaces do not flicker into each other. Its offset is turned by the vehicle's yaw and
        // depends on the length: for C1, 3.9 long, it is -3.9 / 2 - 1.2 = -3.15 along z, and for
        // the 8.5 long C35 it is -5.45. It hangs under the park root, so hiding the vehicle leaves
        // the plate in place.
        plate->transform()->SetPositionAndRotation(
            ground + Vector3{0, 0.05f, 0} +
                engine::Quaternion::Euler(0, park.vehicleYaw, 0) * Vector3{0, 0, -m->size.z / 2 - 1.2f},
            engine::Quaternion::Euler(90, park.vehicleYaw, 0));
        plate->AddComponent<engine::TextMesh>()->text = m->model;
    }
}

RVehicleStarter* BuildVehicleStarter(GameObject* carCamera, GameObject* mobileControls, GameObject* character, LevelMode mode) {
    auto* starter = GameObject::Create("RVehicleStarter")->AddComponent<RVehicleStarter>();
    // vehvalues maps an id to a slot, and the component brings it along when it is added. The
    // vector gets one slot per entry, so the indices must run from 0 to the size minus 1: with
    // three ids, just 0, 1 and 2 are valid. An id that is not in the vehicle table leaves its slot
    // with an empty prefab.
    starter->vehicleprefabs.resize(starter->vehvalues.size());
    for (const auto& [id, index] : starter->vehvalues)
        if (const VehicleModel* m = FindVehicleModel(id))
            starter->vehicleprefabs[static_cast<std::size_t>(index)] = DrivableModel(*m, mode == LevelMode::Mission);
    starter->carcamera = carCamera;
    starter->mobilecontrols = mobileControls;
    starter->character = character;
    return starter;
}

// ---------------------------------------------------------------- the level page

void BuildResultPage(LevelComplete* page, Transform* canvas, LevelMode mode, GameObject** replayButton) {
    GameObject* lc = Node("ResultPage", canvas, {640, 360, 0}, false);
    // BuildReplay reads this field later to hand the page to showReplay, so the result page has to
    // be built before the replay rig.
    page->LCPage = lc;
    lc->AddComponent<RecordingStop>();
    Transform* r = lc->transform();
    Backdrop("ResultBackdrop", r);
    GameObject* awesome = Picture("AwesomeImage", r, {640, 600, 0});
    Label(awesome, mode == LevelMode::Mission ? "MissionComplete" : "Awesome");
    page->AwesomeImage = awesome;
    LabelNode("RewardLabel", r, {560, 480, 0}, "Reward");
    page->bonuscash = ValueText("BonusCash", r, {720, 480, 0});
    LabelNode("CashLabel", r, {560, 430, 0}, "YourCash");
    page->availablecash = ValueText("AvailableCash", r, {720, 430, 0});

    GameObject* doubleReward = UIButton("DoubleRewardButton", r, {520, 340, 0}, page, &LevelComplete::Reward2X, "DoubleReward");
    page->doubleRewardbtn = doubleReward;
    page->doublereward = doubleReward->GetComponent<engine::Button>();
    page->cashBtn = UIButton("CashButton", r, {760, 340, 0}, page, &LevelComplete::OnCashClick, "Cash");

    // Children 0 and 2 animate in: continue and replay; home sits between them.
    GameObject* next = Node("NextButtons", r, {640, 200, 0});
    page->nxtbtns = next;
    // A mission's next button goes through OnlyTaskComplete instead of the page's own handler.
    // Both branches add exactly one button, so home and replay keep the child indices 1 and 2 in
    // either mode; an extra button here would shift them and the wrong ones would animate.
    if (mode == LevelMode::Mission) {
        auto* advance = next->AddComponent<OnlyTaskComplete>();
        UIButton("NextButton", next->transform(), {800, 200, 0}, advance, &OnlyTaskComplete::OnNextClick, "Next");
    } else {
        UIButton("NextButton", next->transform(), {800, 200, 0}, page, &LevelComplete::OnNextClick, "Next");
    }
    UIButton("ResultHomeButton", next->transform(), {640, 200, 0}, page, &LevelComplete::OnHomeClick, "Home");
    *replayButton = UIButton(
        "ReplayButton", next->transform(), {480, 200, 0}, [] {}, "Replay");

    page->flikeBtn = UIButton("LikeButton", r, {120, 520, 0}, page, &LevelComplete::OnLCLikeClick, "LikeUs");
    page->lcCashbtn = UIButton("ShopButton", r, {1160, 600, 0}, page, &LevelComplete::ShowShopPage, "Shop");
    page->lcFreeCoinsbtn = UIButton("FreeCashButton", r, {1160, 500, 0}, page, &LevelComplete::FreeCashClick, "FreeCash");
    page->unlockAllVehicles =
        UIButton("UnlockAllVehiclesButton", r, {640, 80, 0}, page, &LevelComplete::Onunlockallclick, "UnlockAllVehicles");
    page->TryMoreBtn = UIButton("TryMoreButton", r, {1160, 400, 0}, page, &LevelComplete::OnLCMoreGamesClick, "MoreGames");
    UIButton("ResultShareButton", r, {120, 420, 0}, page, &LevelComplete::OnShareClick, "Share");
    UIButton("TweetButton", r, {120, 340, 0}, page, &LevelComplete::OnTweeterShareClick, "Tweet");
    UIButton("WhatsappButton", r, {120, 260, 0}, page, &LevelComplete::OnWhatsappShareClick, "Whatsapp");
}

void BuildFailPage(LevelComplete* page, Transform* canvas) {
    GameObject* fail = Node("FailPage", canvas, {640, 360, 0}, false);
    page->LevelFailBg = fail;
    // A failed drive ends the recording too, just as a completed one does on the result page.
    fail->AddComponent<RecordingStop>();
    Transform* f = fail->transform();
    Backdrop("FailBackdrop", f);
    LabelNode("FailTitle", f, {640, 560, 0}, "LevelFailed");
    // Retry and home use the same LevelComplete handlers as the pause page, so a change to either
    // handler affects both pages.
    UIButton("FailRetryButton", f, {520, 300, 0}, page, &LevelComplete::pauseRetry, "Retry");
    UIButton("FailHomeButton", f, {760, 300, 0}, page, &LevelComplete::OnHomeClick, "Home");
    UIButton("FailMoreGamesButton", f, {640, 160, 0}, page, &LevelComplete::ShowMoreGames, "MoreGames");
}

void BuildPausePage(LevelComplete* page, Transform* canvas) {
    GameObject* pause = Node("PausePage", canvas, {640, 360, 0}, false);
    page->pausePage = pause;
    Transform* p = pause->transform();
    Backdrop("PauseBackdrop", p);
    LabelNode("PauseTitle", p, {640, 580, 0}, "Paused");
    UIButton("ResumeButton", p, {640, 440, 0}, page, &LevelComplete::pauseClose, "Resume");
    UIButton("PauseRetryButton", p, {640, 360, 0}, page, &LevelComplete::pauseRetry, "Retry");
    UIButton("PauseHomeButton", p, {640, 280, 0}, page, &LevelComplete::OnHomeClick, "Home");
    UIButton("PauseMoreGamesButton", p, {640, 200, 0}, page, &LevelComplete::pausemoregames, "MoreGames");
    UIButton(
        "PauseStoreButton", p, {640, 120, 0},
        [s = Ref<LevelComplete>(page)] {
            // The store page is made after this button, in BuildShopAndStore, so the field is read
            // at the click and not when the button is built. The Ref guards against a page that
            // has been destroyed by then. The pause page is left open underneath.
            if (s && s->storepage) s->storepage->SetActive(true);
        },
        "Store");
}

// Two separate pages: the shop offers the five cash packs, the store offers ad removal and the
// unlocking of all vehicles. Both start hidden and have their own close handler.
void BuildShopAndStore(LevelComplete* page, Transform* canvas) {
    GameObject* shop = Node("ShopPage", canvas, {640, 360, 0}, false);
    page->shoppage = shop;
    Transform* s = shop->transform();
    Backdrop("ShopBackdrop", s);
    LabelNode("ShopTitle", s, {640, 620, 0}, "CashPacks");
    // This array and the next one run in parallel: entry i of the first receives the price text
    // for the pack that entry i of the second buys. A pack added to one must be added to the other
    // at the same place, and the loop count and spacing adjusted.
    engine::Ref<engine::Text>* labels[] = {&page->pack1amt, &page->pack2amt, &page->pack3amt, &page->pack4amt, &page->pack5amt};
    void (LevelComplete::*buys[])() = {&LevelComplete::BuyPack1, &LevelComplete::BuyPack2, &LevelComplete::BuyPack3,
                                       &LevelComplete::BuyPack4, &LevelComplete::BuyPack5};
    // Names count from 1 while the arrays count from 0. For i = 2 this makes BuyPack3 with the
    // label key Pack3 at x = 200 + 440 = 640, the middle of the page; the row runs from 200 to
    // 1080. The price text reads BUY until something writes a price into it.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        const float x = 200 + 220 * static_cast<float>(i);
        GameObject* buy = UIButton("BuyPack" + n, s, {x, 360, 0}, page, buys[i], "Pack" + n);
        *labels[i] = ValueText("Pack" + n + "Price", buy->transform(), {x, 300, 0}, "BUY");
    }
    UIButton("ShopCloseButton", s, {1200, 650, 0}, page, &LevelComplete::CloseShopPage, "Close");

    GameObject* store = Node("StorePage", canvas, {640, 360, 0}, false);
    page->storepage = store;
    Transform* t = store->transform();
    Backdrop("StoreBackdrop", t);
    LabelNode("StoreTitle", t, {640, 620, 0}, "Store");
    UIButton("StoreNoAdsButton", t, {460, 360, 0}, page, &LevelComplete::NoAdsClick, "RemoveAds");
    UIButton("StoreUnlockAllButton", t, {820, 360, 0}, page, &LevelComplete::Onunlockallclick, "UnlockAllVehicles");
    UIButton("StoreCloseButton", t, {1200, 650, 0}, page, &LevelComplete::OnStoreClose, "Close");
}

// The share and rate popups answer to the page and use one common close handler, so that handler
// has to cope with either being open. The discount popup has its own component for its buttons,
// and the page just keeps a reference to its root.
void BuildPopups(LevelComplete* page, Transform* canvas) {
    GameObject* share = Node("SharePopup", canvas, {640, 360, 0}, false);
    page->sharepopup = share;
    Backdrop("ShareBackdrop", share->transform());
    page->sharetext = ValueText("ShareText", share->transform(), {640, 420, 0});
    UIButton("SharePopupShareButton", share->transform(), {540, 280, 0}, page, &LevelComplete::OnShareClickOnPopup, "Share");
    UIButton("SharePopupCloseButton", share->transform(), {740, 280, 0}, page, &LevelComplete::RateNShareCLose, "Later");

    GameObject* rate = Node("RatePopup", canvas, {640, 360, 0}, false);
    page->ratepopup = rate;
    Backdrop("RateBackdrop", rate->transform());
    LabelNode("RateText", rate->transform(), {640, 420, 0}, "RateText");
    UIButton("RatePopupRateButton", rate->transform(), {540, 280, 0}, page, &LevelComplete::OnRateClickOnPopup, "RateUs");
    UIButton("RatePopupCloseButton", rate->transform(), {740, 280, 0}, page, &LevelComplete::RateNShareCLose, "Later");

    // The discount offer: unlock all vehicles at the discount price (store catalogue position 7).
    GameObject* discount = Node("DiscountPopup", canvas, {640, 360, 0}, false);
    page->DiscountPopUp = discount;
    Transform* d = discount->transform();
    Backdrop("DiscountBackdrop", d);
    engine::Text* title = LabelNode("DiscountTitle", d, {640, 580, 0}, "SpecialOffer");
    engine::Text* text = LabelNode("DiscountText", d, {640, 480, 0}, "DiscountText");
    // Added before the buttons because they bind to it. The title and text have no field of their
    // own in the handler and reach it through the list of animated pieces, whose order is the
    // order in which they appear.
    auto* offer = discount->AddComponent<DiscountPopUpHandler>();
    offer->BeforePrice = ValueText("BeforePrice", d, {540, 400, 0}, "BUY");
    offer->PresentPrice = ValueText("PresentPrice", d, {740, 400, 0}, "BUY");
    GameObject* buy =
        UIButton("DiscountBuyButton", d, {640, 280, 0}, offer, &DiscountPopUpHandler::OnPresentButtonClick, "BuyNow");
    GameObject* close = UIButton("DiscountCloseButton", d, {1000, 600, 0}, offer, &DiscountPopUpHandler::Close, "Close");
    // The pieces pop in one after another each time the offer shows.
    for (GameObject* piece : {title->gameObject(), text->gameObject(), offer->BeforePrice->gameObject(),
                              offer->PresentPrice->gameObject(), buy, close})
        offer->anims.emplace_back(piece);
}

// The replay of the last drive: recorded from the start line (the stunt) or the drive (missions)
// until the result page opens; the replay button plays it, the skip button leaves it.
void BuildReplay(LevelComplete* page, Transform* canvas, GameObject* replayButton) {
    GameObject::Create("ReplayRecorder")->AddComponent<engine::ReplayRecorder>();
    // Created without the hidden flag that the pages get, so this opaque black cover starts out
    // active. showReplay receives it below and is the one to switch it.
    GameObject* loadingPage = Node("ReplayLoading", canvas, {640, 360, 0});
    loadingPage->AddComponent<engine::Image>()->color = {0, 0, 0, 1};
    LabelNode("ReplayLoadingText", loadingPage->transform(), {640, 360, 0}, "Loading");
    auto* replay = GameObject::Create("ReplayRig")->AddComponent<showReplay>();
    replay->loadingPage = loadingPage;
    replay->LCPage = page->LCPage;
    // BuildResultPage made this button with an empty handler, since showReplay did not exist yet;
    // its real action is added here. The Ref keeps a late click from reaching a destroyed rig.
    replayButton->GetComponent<engine::Button>()->onClick.AddListener([r = Ref<showReplay>(replay)] {
        if (r) r->ShowReplay();
    });
    // Placed on the canvas and not on the result page, so it can stay visible while that page is
    // hidden.
    replay->skipButton = UIButton("SkipReplayButton", canvas, {1180, 660, 0}, replay, &showReplay::LeaveReplay, "SkipReplay");
}

}  // namespace

LevelRig BuildLevelRig(const ParkLayout& park, const LevelLook& look, LevelMode mode) {
    // Called before any label is created, since the labels take their text by key.
    EnsureLanguageObject();
    engine::RenderSettings::SetSkybox(Paint(look.sky, look.skyColor));
    engine::RenderSettings::SetAmbientLight(look.ambient);

    LevelRig rig;
    BuildSun(look);
    BuildMusic(look);
    rig.carCamera = BuildCameraRig();
    rig.canvas = Node("Canvas", nullptr)->transform();
    rig.dashboard = BuildDashboard(rig.canvas);
    rig.mobileControls = BuildMobileControls(rig.canvas);
    // The lock panel and the vehicle starter below both need this character, and the starter also
    // needs the camera and the mobile controls from the lines above. Moving either call up would
    // hand it a null pointer.
    rig.character = BuildCharacter(park);
    BuildLockPanel(rig.canvas, rig.character);
    BuildVehiclePark(park);
    BuildVehicleStarter(rig.carCamera, rig.mobileControls, rig.character, mode);

    // The page component comes before its pages because the builders below bind buttons to its
    // methods and store their objects in its fields.
    auto* page = GameObject::Create("LevelPage")->AddComponent<LevelComplete>();
    rig.page = page;
    page->likePageUrl = GameSettings().String("Pages.LikePage");
    GameObject* home = UIButton("HomeButton", rig.canvas, {70, 650, 0}, page, &LevelComplete::OnHomeClick, "Home");
    home->SetTag("Home");
    page->HomeButton = home;
    page->pausebtn = UIButton("PauseButton", rig.canvas, {1210, 650, 0}, page, &LevelComplete::OnPauseClick, "Pause");
    // Hidden at the start, unlike the home button. The page keeps the reference through which it
    // can be shown.
    page->pausebtn->SetActive(false);
    // Carries the button from BuildResultPage, which creates it, to BuildReplay, which gives it
    // its action. It stays null until the first of these has run.
    GameObject* replayButton = nullptr;
    BuildResultPage(page, rig.canvas, mode, &replayButton);
    BuildFailPage(page, rig.canvas);
    BuildPausePage(page, rig.canvas);
    BuildShopAndStore(page, rig.canvas);
    BuildPopups(page, rig.canvas);
    BuildReplay(page, rig.canvas, replayButton);
    // An opaque black cover, added to the canvas after everything else in this function. The page
    // holds it, so it can be taken away once the level is ready.
    GameObject* loading = Node("Loading", rig.canvas, {640, 360, 0});
    loading->AddComponent<engine::Image>()->color = {0, 0, 0, 1};
    LabelNode("LoadingText", loading->transform(), {640, 360, 0}, "Loading");
    page->loading = loading;
    return rig;
}

// ---------------------------------------------------------------- trigger volumes

GameObject* StartLine(Transform* parent, Vector3 center, Vector3 size, float yawDeg) {
    GameObject* line = LevelBuilder::TriggerBox("StartLine", center, size, yawDeg);
    line->transform()->SetParent(parent);
    line->AddComponent<EnterStartStunts>();
    // Left at the cue's default setting, in contrast to the one on a mission car, which is told to
    // begin at the start.
    line->AddComponent<RecordingCue>();
    return line;
}

namespace {
// Shared base of the volume helpers below: a bare trigger box under a parent. What a volume does
// is decided by what each helper adds: a component for the fail and near or far camera volumes, a
// tag for FallOut and CamChange3, and just the name for CamChange2. Changing such a tag or name
// breaks the link without a compile error.
GameObject* Volume(const std::string& name, Transform* parent, Vector3 center, Vector3 size) {
    GameObject* v = LevelBuilder::TriggerBox(name, center, size);
    v->transform()->SetParent(parent);
    return v;
}
}  // namespace

GameObject* VehicleFailVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size) {
    GameObject* v = Volume(name, parent, center, size);
    v->AddComponent<FailCheck>();
    return v;
}

GameObject* CharacterFailVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size) {
    GameObject* v = Volume(name, parent, center, size);
    v->AddComponent<charFail>();
    return v;
}

// Unlike the two fail volumes above, it has no component of its own. The reaction has to come from
// whatever enters it and checks the tag.
GameObject* FallOutVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size) {
    GameObject* v = Volume(name, parent, center, size);
    v->SetTag("FallOut");
    return v;
}

GameObject* WheelCameraCut(Transform* parent, Vector3 center, Vector3 size) {
    return Volume("CamChange2", parent, center, size);  // recognised by its name
}

GameObject* SideViewRotation(Transform* parent, Vector3 center, Vector3 size) {
    GameObject* v = Volume("SideViewZone", parent, center, size);
    v->SetTag("CamChange3");
    return v;
}

// The counterpart of NearCameraVolume: the same kind of box, but with a different component. The
// two component names and their fields look alike, so take care not to swap them. The rig is
// stored as given, without a null test here.
GameObject* FarCameraVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size, GameObject* rig) {
    GameObject* v = Volume(name, parent, center, size);
    v->AddComponent<Exitttt>()->Cameee = rig;
    return v;
}

GameObject* NearCameraVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size, GameObject* rig) {
    GameObject* v = Volume(name, parent, center, size);
    v->AddComponent<Triggerrrrrrr>()->Camee = rig;
    return v;
}

// ---------------------------------------------------------------- scenery

GameObject* RampPiece(const std::string& name, Transform* parent, Vector3 start, float yawDeg, float width, float length,
                      float height, std::shared_ptr<engine::Material> look) {
    GameObject* ramp = LevelBuilder::Ramp(name, start, yawDeg, width, length, height);
    ramp->transform()->SetParent(parent);
    // Ramps and rails carry the same tag, so code that looks for it treats both alike; a piece
    // without it would be left out.
    ramp->SetTag("Vuze");
    Dress(ramp, std::move(look));
    return ramp;
}

GameObject* RailPiece(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                      std::shared_ptr<engine::Material> look) {
    GameObject* rail = Block(name, parent, center, size, std::move(look));
    rail->SetTag("Vuze");
    return rail;
}

// As a child it moves along with its parent, and since no offset is set here it starts at the
// parent's origin. The caller can move it afterwards through the returned object.
GameObject* SideViewAnchor(Transform* parent) {
    GameObject* anchor = GameObject::Create("SideViewAnchor", parent);
    anchor->AddComponent<engine::Camera>()->fieldOfView = 50;
    anchor->AddComponent<stopChildRotation>();
    return anchor;
}

GameObject* TrackCamera(const std::string& name, Transform* parent, Vector3 position, bool engineCamera) {
    GameObject* cam = GameObject::Create(name, parent);
    // Set after parenting and through SetPosition, so the value is a world position and does not
    // shift with the parent's own place. The flag then picks exactly one of two behaviours. The
    // field of view of 40 is narrower than the car camera's 65, which brings a distant car closer.
    cam->transform()->SetPosition(position);
    cam->AddComponent<engine::Camera>()->fieldOfView = 40;
    if (engineCamera) cam->AddComponent<EngineCamera>();
    else cam->AddComponent<WheelCamera>();
    return cam;
}

GameObject* Windmill(const std::string& name, Transform* parent, Vector3 base, float degreesPerFrame) {
    // The tower is 18 high and centred 9 above the base, so its foot stands exactly on the base
    // point. The rotor sits at the top, 1.2 in front of the axis: half the tower is 0.8 and half
    // the blade depth 0.15, which leaves 0.25 between them. Its 14 wide bar reaches 7 from the hub
    // and passes 11 above the base at its lowest. The rotor's position counts from the base too,
    // although its parent is the tower.
    GameObject* tower =
        Block(name, parent, base + Vector3{0, 9, 0}, {1.6f, 18, 1.6f}, Paint("Windmill Tower", {0.9f, 0.9f, 0.88f, 1}));
    GameObject* rotor = Prop(name + " Rotor", tower->transform(), base + Vector3{0, 18, -1.2f}, {14, 1, 0.3f},
                             Paint("Windmill Blades", {0.95f, 0.95f, 0.95f, 1}));
    auto* spin = rotor->AddComponent<RotateObject>();
    spin->r_type = RotateObject::Typee::Rotation;
    spin->axis = RotateObject::RotationAxis::Z;
    spin->speed = degreesPerFrame;
    return tower;
}

GameObject* SwingingSign(const std::string& name, Transform* parent, Vector3 position, float degrees, float seconds,
                         const std::string& key) {
    GameObject* sign = Sign(name, parent, position, 0, key);
    Dress(sign, Paint("Sign Board", {0.95f, 0.8f, 0.1f, 1}));
    auto* swing = sign->AddComponent<RotateObject>();
    // A pendulum takes its swing and its time from the two fields below, so speed is not set as it
    // is for the windmill. Both turn around Z.
    swing->r_type = RotateObject::Typee::Pendulum;
    swing->axis = RotateObject::RotationAxis::Z;
    swing->pendulum_dist = degrees;
    swing->pendumum_time = seconds;
    return sign;
}

GameObject* ScrollingScreen(const std::string& name, Transform* parent, Vector3 center, Vector3 size, float speed,
                            float startOffsetY) {
    // The material's name includes the screen's name, so screens with different names have
    // separate materials. That matters because the texture and its starting offset are set on the
    // material itself; a common one would give them the same picture and start.
    auto material = Paint(name + " Film", Color::white());
    material->mainTexture = std::make_shared<engine::Texture2D>(256, 256, name + " Strip");
    material->mainTextureOffset = {0.25f, startOffsetY};
    GameObject* screen = Prop(name, parent, center, size, material);
    screen->AddComponent<UVMapping>()->speedOfMapping = speed;
    return screen;
}

GameObject* Cloud(const std::string& name, Transform* parent, Vector3 position, float yawDeg, float speed) {
    GameObject* cloud = Prop(name, parent, position, {30, 6, 14}, Paint("Cloud", {1, 1, 1, 0.85f}), yawDeg);
    cloud->AddComponent<CloudMove>()->Speed = speed;
    return cloud;
}

// Both routes need at least one point, because the first is read without a test to place the car.
// The look must not be null either, as both cars are stored in it.
void PoliceCars(MaterialChange* look, Transform* parent, const std::vector<Vector3>& route1, const std::vector<Vector3>& route2) {
    auto make = [parent](const std::string& name, const std::vector<Vector3>& route) {
        const float ride = VehicleRideHeight();
        // The body's centre is 0.25 above the ride height over the first route point. The beacon
        // is also placed from that point, at 1.0 above the ride height, and so ends up 0.75 over
        // the body's centre. As a child of the car it travels with it.
        GameObject* car = Block(name, parent, route.front() + Vector3{0, ride + 0.25f, 0}, {1.9f, 1.0f, 4.8f},
                                Paint("Police Livery", {0.1f, 0.1f, 0.35f, 1}));
        GameObject* beacon = Prop(name + " Beacon", car->transform(), route.front() + Vector3{0, ride + 1.0f, 0},
                                  {1.2f, 0.2f, 0.3f}, Paint("Beacon", {0.2f, 0.3f, 1.0f, 1}));
        auto* spin = beacon->AddComponent<RotateObject>();
        spin->axis = RotateObject::RotationAxis::Y;
        spin->speed = 12;
        auto* patrol = car->AddComponent<RouteFollower>();
        patrol->route = route;
        patrol->speed = 9;
        // The car drives its route once instead of starting over at the end.
        patrol->loop = false;
        // Hidden only after it is fully set up, so switching it on is enough to have it ready. The
        // MaterialChange keeps the references needed for that.
        car->SetActive(false);
        return car;
    };
    look->PoliceCar1 = make("PoliceCar1", route1);
    look->PoliceCar2 = make("PoliceCar2", route2);
}

}  // namespace content::level
