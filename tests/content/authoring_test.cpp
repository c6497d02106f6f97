// The level scenes as authored: what the level behaviours rely on being there (the authoring
// limits), every translatable text in the language table, vehicles that drive differently, and
// the menu's mode buttons reaching the levels.
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "content/scenes/level_kit.h"
#include "content/scenes/level_scenes.h"
#include "content/scenes/startup_scene.h"
#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "level/mission_tasks.h"
#include "level/replay_rig.h"
#include "level/triggers.h"
#include "menus/camera_behaviours.h"
#include "menus/level_theme.h"
#include "menus/music_player.h"
#include "menus/scenery.h"
#include "menus/vehicle_gate.h"
#include "menus/vehicle_starter.h"
#include "platform/application.h"
#include "platform/camera_rig.h"
#include "platform/dashboard.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/replay.h"
#include "platform/vehicle.h"
#include "scene_fixture.h"
#include "services/settings.h"
#include "social/language_handler.h"

namespace {

using namespace engine;
using scenes_test::Named;
using scenes_test::SceneTest;

// Opens the level and menu scenes through the scene fixture, lets them run for a moment and checks
// that the objects, tags, components and links between them are as the behaviours need. The
// general level checks run once for each scene name, and those for stunt levels come after an
// early return for the mission scene. Further tests cover the mission themes, the vehicle table,
// the menu's buttons and the page addresses taken from the settings. Many checks go through shared
// pointers to the current instance, such as LevelComplete::obj, so a scene must be opened before
// they are read.
template <class T>
std::vector<T*> AllOf(World& world) {
    std::vector<T*> out;
    for (GameObject* o : world.AllObjects())
        for (T* c : o->GetComponents<T>()) out.push_back(c);
    return out;
}

// The language table: key to its texts.
std::map<std::string, std::vector<std::string>> LanguageTable() {
    // If the file cannot be opened the table stays empty, and the test that uses it fails at the
    // first key it looks up.
    std::ifstream file(std::string(STUNTLINE_CONTENT_DIR) + "/resources/MultiLanguageData.tsv");
    std::map<std::string, std::vector<std::string>> table;
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        // Reading up to each tab yields no cell after a final tab, so a row whose last text is
        // blank comes out one text short and fails the count of three.
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        // The first cell is the key and the rest are its texts. An empty line has no cells and is
        // skipped; a key that occurs twice keeps its later row.
        if (!cells.empty()) table[cells[0]] = std::vector<std::string>(cells.begin() + 1, cells.end());
    }
    return table;
}

// The parameter is the name of the scene to open.
class SceneAuthoringTest : public SceneTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SceneAuthoringTest, EveryLevelHasWhatItsBehavioursRelyOn) {
    Open(GetParam());
    Seconds(0.1);
    World& w = world();

    // The vehicle table and the car park: 35 parked vehicles, each collider on the object named
    // by its id, each id a key of the table with a drivable model.
    ASSERT_TRUE(RVehicleStarter::obj);
    RVehicleStarter& starter = *RVehicleStarter::obj;
    EXPECT_EQ(starter.vehvalues.size(), 35u);
    // This count must be an ASSERT: the loop below uses the values of `vehvalues` as indices into
    // this list, and a shorter list would be read past its end.
    ASSERT_EQ(starter.vehicleprefabs.size(), 35u);
    for (const auto& [id, index] : starter.vehvalues) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(starter.vehicleprefabs[static_cast<std::size_t>(index)].build);
        // Ties the index back to the id, so two vehicles whose indices were swapped are noticed
        // although both have a model.
        EXPECT_EQ(starter.vehicleprefabs[static_cast<std::size_t>(index)].name, "Drivable " + id);
        const auto parked = GameObject::FindAllByName(id);
        // Exactly one, since the id doubles as the object's name and a second object of that name
        // would make the lookup ambiguous. The checks below also need the first element to exist.
        ASSERT_EQ(parked.size(), 1u);
        EXPECT_NE(parked[0]->GetComponent<BoxCollider>(), nullptr);
        EXPECT_NE(parked[0]->GetComponent<EnterExitCar>(), nullptr);
        // The parked object must carry no Rigidbody of its own.
        EXPECT_EQ(parked[0]->GetComponent<Rigidbody>(), nullptr);
    }
    ASSERT_TRUE(starter.carcamera);
    EXPECT_NE(starter.carcamera->GetComponent<CameraRig>(), nullptr);
    // Existing is not enough: the camera must be there and switched off, and the same goes for the
    // mobile controls below.
    EXPECT_FALSE(starter.carcamera->activeSelf());  // off while the character is on foot
    EXPECT_TRUE(starter.mobilecontrols && !starter.mobilecontrols->activeSelf());
    EXPECT_TRUE(starter.character);
    EXPECT_TRUE(PurchaseChecr::obj);
    EXPECT_TRUE(Dashboard::Instance);

    GameObject* light = GameObject::FindWithTag("ShadowLight");
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light->GetComponent<Light>(), nullptr);
    EXPECT_NE(GameObject::FindWithTag("Home"), nullptr);
    ASSERT_NE(GameObject::Find("BGMusic"), nullptr);
    // The chain stops at the first empty link, so a missing player or music source is reported as
    // a failure and not dereferenced.
    EXPECT_TRUE(RPlayer::Instance && RPlayer::Instance->musicsource && RPlayer::Instance->musicsource->isPlaying());
    EXPECT_TRUE(ReplayRecorder::Instance);
    EXPECT_TRUE(showReplay::obj);

    // The level page: every page, popup and button it switches.
    ASSERT_TRUE(LevelComplete::obj);
    const LevelComplete& page = *LevelComplete::obj;
    // Pointers to the members let one loop check them all without copying. A braced list needs
    // entries of a single type, so the text fields have a list of their own below.
    for (const auto* ref :
         {&page.LCPage,     &page.nxtbtns,           &page.loading,       &page.storepage,       &page.shoppage,
          &page.lcCashbtn,  &page.lcFreeCoinsbtn,    &page.cashBtn,       &page.doubleRewardbtn, &page.flikeBtn,
          &page.TryMoreBtn, &page.unlockAllVehicles, &page.AwesomeImage,  &page.LevelFailBg,     &page.HomeButton,
          &page.pausebtn,   &page.pausePage,         &page.DiscountPopUp, &page.sharepopup,      &page.ratepopup})
        EXPECT_TRUE(*ref);
    for (const auto* ref : {&page.sharetext, &page.bonuscash, &page.availablecash, &page.pack1amt, &page.pack2amt, &page.pack3amt,
                            &page.pack4amt, &page.pack5amt})
        EXPECT_TRUE(*ref);
    EXPECT_TRUE(page.doublereward);
    EXPECT_TRUE(page.bgmusic);
    EXPECT_GE(page.nxtbtns->transform()->childCount(), 3);
    EXPECT_TRUE(page.HomeButton->CompareTag("Home"));

    // Scenery behaviours and the chasers, hidden until a drive starts.
    ASSERT_TRUE(MaterialChange::instance);
    EXPECT_TRUE(MaterialChange::instance->PoliceCar1 && !MaterialChange::instance->PoliceCar1->activeSelf());
    EXPECT_TRUE(MaterialChange::instance->PoliceCar2 && !MaterialChange::instance->PoliceCar2->activeSelf());
    EXPECT_TRUE(stopChildRotation::obj);
    EXPECT_FALSE(AllOf<CloudMove>(w).empty());
    EXPECT_FALSE(AllOf<Exitttt>(w).empty());
    // Having a camera is not enough; it must be the very one the vehicle starter holds, so the
    // pointers are compared.
    for (Exitttt* e : AllOf<Exitttt>(w)) EXPECT_EQ(e->Cameee.get(), starter.carcamera.get());
    EXPECT_FALSE(AllOf<FailCheck>(w).empty());
    EXPECT_FALSE(AllOf<charFail>(w).empty());

    // Everything above holds for all three scenes. The mission scene has none of the stunt pieces
    // checked from here on, so it leaves early.
    if (GetParam() == "GRGame_TaskMode") return;

    // Stunt levels: the start line, ramps in two groups with enough materials, layouts, volumes.
    EXPECT_EQ(AllOf<EnterStartStunts>(w).size(), 1u);
    // With the mission scene gone, the two names left are GRGame, which uses the city course, and
    // Avatar1.
    const content::StuntCourseLayout& course = GetParam() == "GRGame" ? content::CityCourse() : content::AvatarCourse();
    // The sign must show the take-off speed of the course layout itself, so changing the number in
    // one place alone fails here.
    EXPECT_NE(UI::TextOf("SpeedSign").find(std::to_string(course.takeoffKmh) + " KM/H"), std::string::npos)
        << UI::TextOf("SpeedSign");
    const MaterialChange& ramps = *MaterialChange::instance;
    EXPECT_FALSE(ramps.vuzeAll.empty());
    EXPECT_FALSE(ramps.vuze2All.empty());
    // One list of materials serves both ramp groups, so it must be at least as long as the larger
    // group: groups of 6 and 8 pieces need 8 materials.
    EXPECT_GE(ramps.matAll.size(), std::max(ramps.vuzeAll.size(), ramps.vuze2All.size()));
    // Comparing `group` with the address of the first list tells which of the two counters
    // applies, matCount or mat2Count. Each piece must already wear the material at that index.
    for (const auto* group : {&ramps.vuzeAll, &ramps.vuze2All})
        for (const auto& piece : *group) {
            ASSERT_TRUE(piece);
            EXPECT_TRUE(piece->CompareTag("Vuze")) << piece->name();
            ASSERT_NE(piece->GetComponent<Renderer>(), nullptr);
            EXPECT_EQ(piece->GetComponent<Renderer>()->material(),
                      ramps.matAll[static_cast<std::size_t>(group == &ramps.vuzeAll ? ramps.matCount : ramps.mat2Count)]);
        }
    EXPECT_GE(ramps.Thems.size(), 2u);
    // Several themes are authored, but exactly one may be switched on at a time.
    EXPECT_EQ(std::count_if(ramps.Thems.begin(), ramps.Thems.end(), [](const auto& t) { return t->activeSelf(); }), 1);
    EXPECT_FALSE(GameObject::FindGameObjectsWithTag("FallOut").empty());
    ASSERT_NE(GameObject::Find("CamChange2"), nullptr);
    EXPECT_TRUE(GameObject::Find("CamChange2")->GetComponent<BoxCollider>()->isTrigger);
    EXPECT_NE(GameObject::FindWithTag("CamChange3"), nullptr);
    // An ASSERT, because the next line takes the first element.
    ASSERT_EQ(AllOf<Triggerrrrrrr>(w).size(), 1u);
    EXPECT_EQ(AllOf<Triggerrrrrrr>(w)[0]->Camee.get(), starter.carcamera.get());
    EXPECT_EQ(AllOf<RandomSelector>(w).size(), 2u);
    EXPECT_FALSE(AllOf<UVMapping>(w).empty());
    // A set drops repeats, so a size of 2 means two different kinds of movement, however many
    // props there are.
    std::set<RotateObject::Typee> props;
    for (RotateObject* r : AllOf<RotateObject>(w)) props.insert(r->r_type);
    EXPECT_EQ(props.size(), 2u) << "rotating and swinging props";
    // The two counts are added because either kind of camera will do.
    EXPECT_NE(AllOf<WheelCamera>(w).size() + AllOf<EngineCamera>(w).size(), 0u);
}

TEST_P(SceneAuthoringTest, EveryTranslatableTextHasARowInTheLanguageTable) {
    Open(GetParam());
    const auto table = LanguageTable();
    std::set<std::string> keys;
    // Texts that share a key are looked up once.
    for (Observer* o : AllOf<Observer>(world())) keys.insert(o->key);
    // Guards the loop below, which would pass without checking anything if no translatable texts
    // were found.
    EXPECT_GT(keys.size(), 20u);
    for (const std::string& key : keys) {
        auto row = table.find(key);
        // The row is dereferenced on the next line, so a missing key has to stop the test here;
        // the key is printed to say which one.
        ASSERT_NE(row, table.end()) << key;
        // A row needs exactly three texts, and the loop below then refuses an empty one among
        // them.
        ASSERT_EQ(row->second.size(), 3u) << key;
        for (const std::string& text : row->second) EXPECT_FALSE(text.empty()) << key;
    }
}

// Both parameterised tests run for each of these names. A new level added here must meet the
// general checks, and also the stunt checks unless the early return covers it.
INSTANTIATE_TEST_SUITE_P(Levels, SceneAuthoringTest, ::testing::Values("GRGame", "GRGame_TaskMode", "Avatar1"));

using MissionAuthoringTest = SceneTest;

TEST_F(MissionAuthoringTest, FourThemesEachWithSkyColourAndATaskSetOfCompleteTasks) {
    Open("GRGame_TaskMode");
    Seconds(0.1);
    auto ambis = AllOf<AmbiColor>(world());
    ASSERT_EQ(ambis.size(), 1u);
    const AmbiColor& a = *ambis[0];
    // The four lists are parallel: the same index picks a theme, its sky, its colour and its set
    // of tasks. The sizes are asserted before the loop indexes them.
    ASSERT_EQ(a.Thems.size(), 4u);
    ASSERT_EQ(a.GiveSkyboxes.size(), 4u);
    ASSERT_EQ(a.Givecolours.size(), 4u);
    ASSERT_EQ(a.ThemTasks.size(), 4u);
    // Collects the names of the skies, so that the count at the end shows whether two themes share
    // one.
    std::set<std::string> skies;
    for (int theme = 0; theme < 4; ++theme) {
        SCOPED_TRACE(theme);
        skies.insert(a.GiveSkyboxes[static_cast<std::size_t>(theme)]->name);
        GameObject* set = a.ThemTasks[static_cast<std::size_t>(theme)].get();
        auto* picker = set->GetComponent<TasksOn>();
        ASSERT_NE(picker, nullptr);
        const auto& tasks = picker->AllTasksInEachTheme;
        ASSERT_GE(tasks.size(), 1u);
        ASSERT_LE(tasks.size(), 5u);  // one briefing text per task
        // Theme 0 (a fresh "LevelNo") is on show with one task picked; the others wait hidden.
        EXPECT_EQ(std::count_if(tasks.begin(), tasks.end(), [](const auto& t) { return t->activeSelf(); }), theme == 0 ? 1 : 0);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            SCOPED_TRACE(i);
            Transform* task = tasks[i]->transform();
            // The parts of a task are found by name below it. Renaming "TaskStart",
            // "TaskBriefing", "Thief" or "ThiefCar" in a scene breaks this lookup.
            Transform* marker = task->Find("TaskStart");
            ASSERT_NE(marker, nullptr);
            auto* trigger = marker->gameObject()->GetComponent<TaskTrigger>();
            ASSERT_NE(trigger, nullptr);
            EXPECT_TRUE(trigger->MapCanvas);
            Transform* briefing = task->Find("TaskBriefing");
            ASSERT_NE(briefing, nullptr);
            // The trigger must open the briefing of its own task; a link to a neighbouring task's
            // briefing would be set, yet wrong.
            EXPECT_EQ(trigger->TaskBg.get(), briefing->gameObject());
            auto* handler = briefing->gameObject()->GetComponent<TaskPopUpHandler>();
            ASSERT_NE(handler, nullptr);
            EXPECT_TRUE(handler->TaskPopUpDescriptions);
            // The pause button has to be the one the level page holds, not merely some button.
            EXPECT_EQ(handler->PauseButt.get(), LevelComplete::obj->pausebtn.get());
            ASSERT_TRUE(handler->TimerCanvas);
            EXPECT_NE(handler->TimerCanvas->GetComponentInChildren<Timer>(true), nullptr);
            Transform* onFoot = task->Find("Thief");
            Transform* inCar = task->Find("ThiefCar");
            // A thief on foot, one in a car, or both will do; a task with neither fails. The two
            // blocks below then check whichever is there.
            ASSERT_TRUE(onFoot || inCar);
            // Text 0 speaks of a car.
            if (i == 0) {
                EXPECT_NE(inCar, nullptr);
            }
            if (onFoot) {
                EXPECT_TRUE(onFoot->gameObject()->CompareTag("Thief"));
                auto* capsule = onFoot->gameObject()->GetComponent<CapsuleCollider>();
                ASSERT_NE(capsule, nullptr);
                // The capsule must be a trigger, which reports contact without blocking movement.
                EXPECT_TRUE(capsule->isTrigger);
            }
            if (inCar) {
                auto* blast = inCar->gameObject()->GetComponent<ThiefCarBlast>();
                ASSERT_NE(blast, nullptr);
                EXPECT_TRUE(blast->CarBody && blast->CarBlastParticle && blast->NewMaterial);
                // The blast effect is present from the start but must be switched off.
                EXPECT_FALSE(blast->CarBlastParticle->activeSelf());
                // The thief's car must not carry the player's tag.
                EXPECT_FALSE(inCar->gameObject()->CompareTag("Player"));
            }
        }
    }
    // Four names for four themes: no two show the same sky.
    EXPECT_EQ(skies.size(), 4u);
}

TEST(VehicleTableTest, EveryVehicleDrivesDifferently) {
    // Vehicles are compared by all three values together. Two may share a mass as long as engine
    // force or grip differs; only a full match collapses in the set and brings the count below 35.
    std::set<std::tuple<float, float, float>> feel;
    for (const content::level::VehicleModel& m : content::level::VehicleModels()) feel.insert({m.mass, m.engineForce, m.grip});
    EXPECT_EQ(feel.size(), 35u);
}

using MenuModesTest = SceneTest;

TEST_F(MenuModesTest, TheMenusModeAndThemeButtonsLoadTheirLevels) {
    // Each entry lists the buttons in the order they are pressed and the scene that must then be
    // active. GRGame is reached by two routes, straight from the mode panel and through the theme
    // page.
    const std::vector<std::pair<std::vector<std::string>, std::string>> paths = {
        {{"PlayButton", "StuntModeButton"}, "GRGame"},
        {{"PlayButton", "MissionModeButton"}, "GRGame_TaskMode"},
        {{"PlayButton", "ThemesButton", "CityThemeButton"}, "GRGame"},
        {{"PlayButton", "ThemesButton", "AvatarThemeButton"}, "Avatar1"},
    };
    for (const auto& [taps, level] : paths) {
        // The menu is opened anew for each route, since the one before ended in a level.
        Open("Menu");
        Seconds(1);
        for (const std::string& tap : taps) {
            // A press that fails ends the test at once, as the later taps depend on it.
            ASSERT_TRUE(Press(tap)) << tap;
            // Time must pass between taps so that what one tap brings up is there for the next.
            Seconds(0.2);
        }
        EXPECT_EQ(SceneManager::GetActiveScene().name, level) << taps.back();
        EXPECT_TRUE(LevelComplete::obj);
    }
}

TEST_F(MenuModesTest, TheThemePagesBackButtonReturnsToTheModePanel) {
    Open("Menu");
    Seconds(1);
    ASSERT_TRUE(Press("PlayButton"));
    Seconds(0.2);
    ASSERT_TRUE(Press("ThemesButton"));
    Seconds(0.2);
    ASSERT_TRUE(Press("ThemeBackButton"));
    Seconds(0.6);
    // Both halves matter: the theme page has gone and the mode panel is back in its place.
    EXPECT_FALSE(scenes_test::Shown("ThemeSelection"));
    EXPECT_TRUE(scenes_test::Shown("ModeSelection"));
    ASSERT_TRUE(Press("StuntModeButton"));  // and the panel still plays
    Seconds(0.2);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "GRGame");
}

}  // namespace

namespace {

class LevelSettingsTest : public SceneTest {};

TEST_F(LevelSettingsTest, TheSocialPageAddressesOfTheLevelsComeFromTheSettings) {
    // Starts from the packaged settings and replaces only the three addresses, so the rest is what
    // the program ships with.
    std::optional<Settings> settings = Settings::LoadFile(content::PackagedSettingsPath());
    ASSERT_TRUE(settings);
    // Made-up addresses prove where the value came from: an address written into a level or left
    // from the package would not match.
    ASSERT_TRUE(settings->Set("Pages.LikePage", "https://pages.test/like"));
    ASSERT_TRUE(settings->Set("Pages.FollowInstagram", "https://pages.test/follow"));
    ASSERT_TRUE(settings->Set("Pages.SubscribeYoutube", "https://pages.test/channel"));
    // Installed before the first scene is opened, so the levels run with these settings from the
    // start.
    Settings::Install(*settings);
    // The destructor takes the settings out again on each way out of the test, including the early
    // return of a failed ASSERT, so later tests do not see them.
    struct Uninstall {
        ~Uninstall() { Settings::Uninstall(); }
    } uninstall;
    for (const char* scene : {"GRGame", "GRGame_TaskMode", "Avatar1"}) {
        SCOPED_TRACE(scene);
        Open(scene);
        Seconds(0.1);
        auto* player = engine::GameObject::FindObjectOfType<EnterExitPlayer>();
        ASSERT_TRUE(player && LevelComplete::obj);
        player->followInstaPressUnlock();
        player->SubYoutubePressUnlock();
        LevelComplete::obj->OnLCLikeClick();
        // The list is compared whole and in the order of the three calls above. Each scene expects
        // exactly these three entries, so the record must be empty again whenever the next scene
        // has been opened.
        EXPECT_EQ(
            engine::Application::OpenedURLs(),
            (std::vector<std::string>{"https://pages.test/follow", "https://pages.test/channel", "https://pages.test/like"}));
    }
}

}  // namespace
