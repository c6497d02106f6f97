// Cross-promotion: the picture and icon downloads over real HTTP on loopback, what a failed
// download leaves behind, and the menu's icon and slider (versions, installed games, swipes,
// arrows, page dots, store pages).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/scenes/registry.h"
#include "hub_fixture.h"
#include "loopback_server.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/ui.h"
#include "platform/web.h"
#include "runtime/web_test_support.h"
#include "services/cross_promotion.h"

namespace {

using engine::Application;
using engine::GameObject;
using engine::InputInjector;
using engine::KeyCode;
using hub_test::HubTest;

// The position in this list is the number used everywhere else: game n is served as g<n>.jpg and
// g<n>_I.png, and its stored files come from PicturePath(n) and IconPath(n). Reordering the names
// therefore changes which picture belongs to which game.
const std::vector<std::string> kGames = {"com.quorin.first", "com.quorin.second", "com.quorin.third"};

// The text after the PNG bytes makes each file distinct, so a test can tell which game's picture
// ended up where. Marker() reads it back from a loaded image.
std::string Picture(int n) { return web_test::PngBytes() + "picture " + std::to_string(n); }
std::string Icon(int n) { return web_test::PngBytes() + "icon " + std::to_string(n); }

// A file server on loopback; chosen files answer 404.
class PromoServer {
public:
    // The handler captures this, so the object has to stay where it was built. The handler is
    // registered and the file table filled before Start(), so no request can meet a half-filled
    // table.
    PromoServer() {
        server_.On(R"(/promo/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            // Counted before the check for a failing file, so a 404 is a request like the others.
            // The expected totals passed to SettleDownloads rely on that.
            server_.Hit(name);
            // Requests are handled on the server's own threads while the test thread may call
            // Fail() or Reset(), so both sides take the mutex.
            std::lock_guard lock(mutex_);
            auto it = files_.find(name);
            if (it == files_.end() || failing_.count(name)) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "image/png");
        });
        for (int n = 0; n < 3; ++n) {
            files_["g" + std::to_string(n) + ".jpg"] = Picture(n);
            files_["g" + std::to_string(n) + "_I.png"] = Icon(n);
        }
        server_.Start();
    }
    // An empty name gives the folder address itself, which is what Configure() hands out as the
    // folder location.
    std::string Url(const std::string& name) const { return server_.Url("/promo/" + name); }
    // Forgets failures and counted requests.
    void Reset() {
        std::lock_guard lock(mutex_);
        failing_.clear();
        server_.ResetHits();
    }
    // Takes effect for requests handled after the call, so a test names its failing file before it
    // starts the downloads.
    void Fail(const std::string& name) {
        std::lock_guard lock(mutex_);
        failing_.insert(name);
    }
    int TotalHits() const { return server_.TotalHits(); }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> failing_;
    testing_support::LoopbackServer server_;  // last: stops before the members its handler uses go
};

// An empty optional is unequal to every string, so comparing the result with the expected contents
// also fails when nothing could be read.
std::optional<std::string> ReadFile(const std::string& path) { return engine::File::ReadAllText(path); }

// What a loaded picture was: the marker after the picture bytes.
std::string Marker(const engine::Image* image) {
    // A missing image, sprite or texture gives a readable value, so the comparison fails with a
    // message rather than a crash.
    if (!image || !image->sprite || !image->sprite->texture) return "(none)";
    const auto& bytes = image->sprite->texture->encoded();
    // Expects the encoded bytes to start with PngBytes(), as Picture() and Icon() build them. For
    // the file of Icon(2) the part left over is "icon 2".
    return std::string(bytes.begin() + static_cast<long>(web_test::PngBytes().size()), bytes.end());
}

// Tests run in a fixed order: Boot(), then Configure() for the online settings, then either
// StartDownloads() to fetch from the loopback server, or StoreDownloaded() and OpenMenu() to begin
// with a download that is already there. OpenSlider() needs an open menu whose icon can be
// pressed.
class CrossPromotionTest : public HubTest {
protected:
    void Configure(int version, bool enabled = true) {
        Common().MiniMoreGames.isEnabled = enabled;
        Common().MiniMoreGames.folderLocation = server_->Url("");
        Common().MiniMoreGames.miniGamesPkg = kGames;
        Common().MiniMoreGames.version = version;
    }
    // The start-up refresh: one task per promoted game.
    void StartDownloads() {
        // Each task is a temporary that is gone at the end of its statement while its transfers go
        // on. Tests therefore watch shared state, such as the stored version or the counters in
        // SettleDownloads, and not the tasks.
        for (int n = 0; n < 3; ++n) {
            const std::string i = std::to_string(n);
            DownloadMiniGamesTask(server_->Url("g" + i + ".jpg"), server_->Url("g" + i + "_I.png"), kGames[n], n);
        }
    }
    // Waits until every transfer and every hand-over to the main loop has ended.
    void SettleDownloads(int expectedRequests) {
        // The three conditions belong together. An icon is requested only after its picture has
        // arrived, so the active and pending counts may both be zero between the two; the request
        // count keeps the wait from ending there.
        ASSERT_TRUE(web_test::StepUntil(world(), [&] {
            return server_->TotalHits() >= expectedRequests && engine::WebClient::ActiveCount() == 0 &&
                   MainThread::PendingCount() == 0;
        }));
        Frames(2);
    }
    // The number of files and the list are independent, so a test can store a list with no files
    // behind it, or files with no list. The list and version go into the record in memory, so the
    // call comes after Boot() and before OpenMenu().
    void StoreDownloaded(int files, std::optional<std::vector<std::string>> list, int version) {
        for (int n = 0; n < files; ++n) {
            ASSERT_TRUE(engine::File::WriteAllText(DownloadMiniGamesTask::PicturePath(n), Picture(n)));
            ASSERT_TRUE(engine::File::WriteAllText(DownloadMiniGamesTask::IconPath(n), Icon(n)));
        }
        Data().miniMoregames = std::move(list);
        Data().miniMoregamesVersion = version;
    }
    void OpenMenu() {
        content::RegisterScenes();
        engine::SceneManager::LoadScene("Menu");
        Frames(2);
        // The icon's picture comes from a file through the network thread.
        ASSERT_TRUE(web_test::StepUntil(world(), [] { return engine::WebClient::ActiveCount() == 0; }));
        Frames(2);
    }
    // FindAllByName also returns inactive objects, which the tests for a hidden icon need. The
    // menu scene must be loaded, because front() on an empty result is undefined.
    GameObject* IconObject() { return GameObject::FindAllByName("SliderMenuAdIcon").front(); }
    SliderMenuAdHandler& Handler() { return *SliderMenuAdHandler::Instance; }
    // Opens the slider from the icon and waits for its slides' pictures.
    void OpenSlider() {
        ASSERT_TRUE(engine::UI::PressButton("SliderMenuAdIcon"));
        Frames(2);
        ASSERT_TRUE(SliderView_Quorin::Instance);
        ASSERT_TRUE(web_test::StepUntil(world(), [] { return engine::WebClient::ActiveCount() == 0; }));
        Frames(1);
    }
    SliderView_Quorin& Slider() { return *SliderView_Quorin::Instance; }
    float StripX() { return Slider().Content->localPosition().x; }
    // Sets the target slide directly, without a swipe or arrow, and lets the strip travel there.
    // Slides are 1280 wide and the strip moves left, so slide 2 rests at x = -2560.
    void SettleOn(int slide) {
        Slider().ShowingItem = slide;
        Frames(80);  // the slowest snapping speed covers two slides in 52 frames
        ASSERT_FLOAT_EQ(StripX(), -1280.0f * static_cast<float>(slide));
    }
    // Gives the indices of the dots switched on, so a test sees both how many there are and that
    // they are the first ones, without a gap.
    std::vector<int> ActiveDots() {
        std::vector<int> out;
        for (std::size_t i = 0; i < Handler().Dots.size(); ++i)
            if (Handler().Dots[i]->gameObject()->activeSelf()) out.push_back(static_cast<int>(i));
        return out;
    }

    std::unique_ptr<PromoServer> server_ = std::make_unique<PromoServer>();  // outlives every run of a test
};

// ---------------------------------------------------------------- downloads

TEST_F(CrossPromotionTest, CompleteDownloadRecordsTheListAndVersion) {
    Boot();
    Configure(4);
    StartDownloads();
    // Only the version is waited for, and the files and list are checked straight afterwards. The
    // test thus requires them to be in place by the time the new version is visible.
    ASSERT_TRUE(web_test::StepUntil(world(), [&] { return Data().miniMoregamesVersion == 4; }));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // The names are written out here instead of taken from PicturePath() and IconPath(), which
        // pins the names on disk: AD0.jpg and AD0_I.png for the first game.
        EXPECT_EQ(ReadFile(Application::persistentDataPath() + "/AD" + std::to_string(n) + ".jpg"), Picture(n));
        EXPECT_EQ(ReadFile(Application::persistentDataPath() + "/AD" + std::to_string(n) + "_I.png"), Icon(n));
    }
    EXPECT_EQ(Data().miniMoregames, kGames);
    EXPECT_EQ(DownloadMiniGamesTask::count, 3);
    for (const std::string& name : web_test::FilesIn(Application::persistentDataPath()))
        EXPECT_EQ(name.find(".next"), std::string::npos) << name;
    // Saved with the record, the download is still known at the next launch.
    GameDataHandler::Instance->CheckInItSave();
    Boot();
    EXPECT_EQ(Data().miniMoregames, kGames);
    EXPECT_EQ(Data().miniMoregamesVersion, 4);
}

TEST_F(CrossPromotionTest, AFailedDownloadLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        const char* failing;
        int requests;   // pictures, then the icons of the pictures that arrived
        int completed;  // games whose icon arrived
    };
    // With the second picture missing there are three picture requests and two icon requests, 5 in
    // all, and two games complete. With the third icon missing all three icons are asked for, 6 in
    // all, and again two complete.
    const Case cases[] = {
        {"the second game's picture", "g1.jpg", 5, 2},
        {"the third game's icon", "g2_I.png", 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        // The server lives on across the cases. Without the reset the first case's failure would
        // still apply, and its 5 counted requests would let the second wait end too early.
        server_->Reset();
        server_->Fail(c.failing);
        Boot();
        // An earlier complete download of an older list.
        const std::vector<std::string> oldList = {"com.quorin.old", "com.quorin.first"};
        for (int n = 0; n < 2; ++n) {
            ASSERT_TRUE(engine::File::WriteAllText(DownloadMiniGamesTask::PicturePath(n), "old picture " + std::to_string(n)));
            ASSERT_TRUE(engine::File::WriteAllText(DownloadMiniGamesTask::IconPath(n), "old icon " + std::to_string(n)));
        }
        Data().miniMoregames = oldList;
        Data().miniMoregamesVersion = 3;
        Configure(4);
        StartDownloads();
        SettleDownloads(c.requests);
        EXPECT_EQ(DownloadMiniGamesTask::count, c.completed);
        // Two of three games arrived, yet the version stays at 3: the new list counts only when it
        // is complete.
        EXPECT_EQ(Data().miniMoregamesVersion, 3);
        EXPECT_EQ(Data().miniMoregames, oldList);
        // The files still show the games the stored list names.
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(ReadFile(DownloadMiniGamesTask::PicturePath(n)), "old picture " + std::to_string(n));
            EXPECT_EQ(ReadFile(DownloadMiniGamesTask::IconPath(n)), "old icon " + std::to_string(n));
        }
        // The old list had two games, so a third picture could only come from the unfinished
        // download. In the first case that picture did arrive, and it still must not appear under
        // its final name.
        EXPECT_FALSE(engine::File::Exists(DownloadMiniGamesTask::PicturePath(2)));
    }
}

TEST_F(CrossPromotionTest, NoDownloadWithoutReachability) {
    profile_.device.reachability = engine::NetworkReachability::NotReachable;
    Boot();
    Configure(4);
    StartDownloads();
    // Nothing happening is no event to wait for, so a fixed number of frames gives a wrongly
    // started download the chance to show itself.
    Frames(10);
    EXPECT_EQ(server_->TotalHits(), 0);
    EXPECT_EQ(engine::WebClient::ActiveCount(), 0u);
}

// ---------------------------------------------------------------- menu icon

TEST_F(CrossPromotionTest, MenuIconFollowsVersionFeatureAndInstalledGames) {
    struct Case {
        const char* name;
        bool online;  // with the configuration loaded
        bool enabled;
        int storedVersion;  // the configuration says 4
        std::optional<std::vector<std::string>> stored;
        std::vector<std::string> installed;
        bool shows;
    };
    // Online with the feature enabled, the stored version must equal the configured 4, so 3 hides
    // the icon. With the feature disabled, or offline, the version is ignored and a stored list
    // with entries is enough. In every case at least one listed game must not be installed.
    const Case cases[] = {
        {"online, enabled, the stored download is current", true, true, 4, kGames, {}, true},
        {"online, enabled, the stored download is old", true, true, 3, kGames, {}, false},
        {"online, feature disabled: an earlier download still shows", true, false, 3, kGames, {}, true},
        {"offline: the stored list shows", false, true, 3, kGames, {}, true},
        {"offline, nothing stored", false, true, 0, std::nullopt, {}, false},
        {"offline, an empty stored list", false, true, 0, std::vector<std::string>{}, {}, false},
        {"every promoted game installed", true, true, 4, kGames, kGames, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        profile_.device.installedPackages = c.installed;
        Boot(c.online);
        if (c.online) Configure(4, c.enabled);
        // All three pairs of files are written in every case, so a hidden icon is explained by the
        // list, the version or the installed games, never by a missing file.
        StoreDownloaded(3, c.stored, c.storedVersion);
        OpenMenu();
        EXPECT_EQ(IconObject()->activeSelf(), c.shows);
        if (!c.shows) continue;
        EXPECT_EQ(Handler().pkgs, kGames);
        // The test does not assume which game the icon shows. It takes the name at iconIndex,
        // finds its position in kGames and expects that file: "com.quorin.second" must come with
        // "icon 1".
        const std::string shown = Handler().pkgs.at(static_cast<std::size_t>(Handler().iconIndex));
        const auto position = std::find(kGames.begin(), kGames.end(), shown) - kGames.begin();
        EXPECT_EQ(Marker(IconObject()->GetComponent<engine::Image>()), "icon " + std::to_string(position));
    }
}

TEST_F(CrossPromotionTest, AMissingIconFileKeepsTheIconHidden) {
    Boot();
    Configure(4);
    StoreDownloaded(0, kGames, 4);
    OpenMenu();
    EXPECT_FALSE(IconObject()->activeSelf());
    // The promoted games were still accepted, so it is the missing picture that keeps the icon
    // hidden, not an empty list.
    EXPECT_EQ(Handler().pkgs.size(), 3u);
}

// ---------------------------------------------------------------- slider

TEST_F(CrossPromotionTest, SliderOpensOnTheIconsGameWithOneSlideAndDotPerGame) {
    Boot();
    Configure(4);
    StoreDownloaded(3, kGames, 4);
    OpenMenu();
    ASSERT_TRUE(IconObject()->activeSelf());
    // Switched on first, so that its absence after OpenSlider() shows the slider hid it.
    GameObject::FindAllByName("LanguageDropDown").front()->SetActive(true);
    OpenSlider();
    EXPECT_TRUE(GameObject::Find("SliderMenuAd"));
    EXPECT_FALSE(GameObject::Find("LanguageDropDown"));
    EXPECT_EQ(Slider().ShowingItem, Handler().iconIndex);
    ASSERT_EQ(Slider().childCount, 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Marker(Slider().items[static_cast<std::size_t>(n)]->gameObject()->GetComponent<engine::Image>()),
                  "picture " + std::to_string(n));
    EXPECT_EQ(ActiveDots(), (std::vector<int>{0, 1, 2}));
    EXPECT_FLOAT_EQ(Slider().Content->gameObject()->GetComponent<engine::RectTransform>()->sizeDelta.x, 3 * 1280.0f);
    // The dot of the slide shown is the checked one.
    for (std::size_t i = 0; i < Handler().Dots.size(); ++i)
        EXPECT_EQ(Handler().Dots[i]->sprite,
                  static_cast<int>(i) == Slider().ShowingItem ? Slider().CheckedImage : Slider().UnCheckedImage);

    ASSERT_TRUE(engine::UI::PressButton("SliderClose"));
    Frames(1);
    EXPECT_FALSE(GameObject::Find("SliderMenuAd"));
}

TEST_F(CrossPromotionTest, ADataFolderWhoseNameNeedsEscapingKeepsItsPictures) {
    // Stored pictures are loaded through the web client, so the path becomes a URL. Unescaped, #
    // would start a fragment and ? a query, and the literal %20 would be decoded to a space.
    NewCase("a b#c%20?d");
    Boot();
    // Makes sure the awkward folder name is really in use; otherwise the test would pass without
    // trying anything.
    ASSERT_NE(Application::persistentDataPath().find("a b#c%20?d"), std::string::npos);
    Configure(4);
    StoreDownloaded(3, kGames, 4);
    OpenMenu();
    ASSERT_TRUE(IconObject()->activeSelf());
    const auto shown = std::find(kGames.begin(), kGames.end(), Handler().pkgs.at(static_cast<std::size_t>(Handler().iconIndex)));
    EXPECT_EQ(Marker(IconObject()->GetComponent<engine::Image>()), "icon " + std::to_string(shown - kGames.begin()));
    OpenSlider();
    ASSERT_EQ(Slider().childCount, 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Marker(Slider().items[static_cast<std::size_t>(n)]->gameObject()->GetComponent<engine::Image>()),
                  "picture " + std::to_string(n));
}

TEST_F(CrossPromotionTest, AnInstalledGameHasNoSlideAndTheButtonsFollowTheShownSlide) {
    profile_.device.installedPackages = {"com.quorin.second"};
    Boot();
    Configure(4);
    StoreDownloaded(3, kGames, 4);
    OpenMenu();
    OpenSlider();
    ASSERT_EQ(Slider().childCount, 2);
    EXPECT_EQ(ActiveDots(), (std::vector<int>{0, 1}));
    // Slide numbers and file numbers part ways here: with the second game left out, slide 1 is the
    // third game and must still show file 2.
    EXPECT_EQ(Marker(Slider().items[1]->gameObject()->GetComponent<engine::Image>()), "picture 2");
    // The slider opens on the icon's game, which can be either of the two, so the arrow checks
    // start from a known slide.
    SettleOn(0);
    ASSERT_TRUE(engine::UI::PressButton("Right"));
    Frames(1);
    EXPECT_EQ(Slider().ShowingItem, 1);
    // Looked up beneath the slide itself, since the button of this particular slide is wanted and
    // not one found by name anywhere in the scene.
    engine::Button* secondSlideButton =
        Slider().items[1]->Find("DownloadNowButton")->gameObject()->GetComponent<engine::Button>();
    ASSERT_TRUE(secondSlideButton->Press());
    EXPECT_EQ(Opened(), std::vector<std::string>{"market://details?id=com.quorin.third"});
    ASSERT_TRUE(engine::UI::PressButton("Right"));  // with two slides, Right twice is back at the first
    Frames(1);
    EXPECT_EQ(Slider().ShowingItem, 0);
    ASSERT_TRUE(engine::UI::PressButton("Left"));  // and Left from the first wraps to the last
    EXPECT_EQ(Slider().ShowingItem, 1);
}

TEST_F(CrossPromotionTest, SwipesStepOneSlideAndTheStripSnapsAtBoundedSpeed) {
    struct Case {
        const char* name;
        std::vector<float> path;  // pointer x each frame while held (y stays 360)
        bool restBeforeRelease;   // one still frame before letting go: a slow drag
        int slide;                // from slide 0 of 3
    };
    // A quarter of the 1280 width is 320. The slow drags cover 350 and 340 and change the slide,
    // while 300 springs back. The flicks cover only 200, so it is their speed at release that
    // counts.
    const Case cases[] = {
        {"quick flick to the left: next slide", {900, 700}, false, 1},
        {"quick flick to the right: previous slide, wrapping to the last", {300, 500}, false, 2},
        {"slow drag to the left over a quarter of the screen", {900, 800, 550}, true, 1},
        {"slow drag to the right over a quarter of the screen", {300, 500, 640}, true, 2},
        {"slow drag shorter than a quarter springs back", {900, 800, 600}, true, 0},
        {"a tap moves nothing", {640}, true, 0},
    };
    Boot();
    Configure(4);
    StoreDownloaded(3, kGames, 4);
    OpenMenu();
    OpenSlider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettleOn(0);
        // The pointer is placed before the press, and the first path entry repeats that position,
        // so the drag starts without a jump from where the previous case ended.
        InputInjector::SetPointer({c.path.front(), 360});
        InputInjector::Press(KeyCode::Mouse0);
        for (float x : c.path) {
            InputInjector::SetPointer({x, 360});
            Frames(1);
            EXPECT_FLOAT_EQ(StripX(), 0);  // the strip stays put while the pointer is held
        }
        // The still frame brings the speed at release to zero, leaving distance to decide. Without
        // it the drag ending 800, 600 would let go while moving 200 in a frame, just like the
        // flicks.
        if (c.restBeforeRelease) Frames(1);
        InputInjector::Release(KeyCode::Mouse0);
        float previous = StripX();
        float largestStep = 0;
        for (int i = 0; i < 80; ++i) {
            Frames(1);
            largestStep = std::max(largestStep, std::abs(StripX() - previous));
            previous = StripX();
        }
        EXPECT_EQ(Slider().ShowingItem, c.slide);
        EXPECT_FLOAT_EQ(StripX(), -1280.0f * static_cast<float>(c.slide));
        // The limit also holds when wrapping from slide 0 to slide 2: the strip has to travel the
        // 2560 in at least 26 frames and may not jump.
        EXPECT_LE(largestStep, 100.0f);
        if (c.slide != 0) {
            // Checked only when the slide changes, because otherwise the strip is already at rest
            // and the largest step is 0. At 50 a frame, two slides or 2560 take 52 frames, which
            // fits in the 80 allowed here and in SettleOn().
            EXPECT_GE(largestStep, 50.0f);
        }
    }
}

}  // namespace
