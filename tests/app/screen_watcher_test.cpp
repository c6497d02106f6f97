// The screen watcher's pages: found by name once per scene, reported as they come and go, and a
// page whose object is destroyed reads as gone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/autopilot.h"
#include "app/screen_watcher.h"
#include "app/transcript.h"
#include "platform/object.h"
#include "sandbox/native_library.h"
#include "test_support.h"

namespace {

using ScreenWatcherTest = testing_support::RunTest;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ScreenWatcherTest, APageIsReportedAsItComesAndGoesAndADestroyedOneAsGone) {
    StartRun([] {
        engine::GameObject::Create("ShopPage")->SetActive(false);
        engine::GameObject::Create("ShopPage");  // a second object of the name, hidden later
        engine::GameObject::Create("HelpPage");
    });
    std::ostringstream out;
    app::ScreenWatcher screen(out, nullptr);
    auto pages = engine::GameObject::FindAllByName("ShopPage");
    ASSERT_EQ(pages.size(), 2u);
    engine::GameObject* help = engine::GameObject::Find("HelpPage");
    screen.Look();
    EXPECT_EQ(Count(out.str(), "page ShopPage shown"), 1) << out.str();
    EXPECT_EQ(Count(out.str(), "page HelpPage shown"), 1) << out.str();

    pages[1]->SetActive(false);
    pages[0]->SetActive(true);  // the other one: still shown
    Frames(1);
    screen.Look();
    EXPECT_EQ(Count(out.str(), "page ShopPage"), 1) << out.str();

    engine::GameObject::Destroy(pages[0]);
    engine::GameObject::Destroy(help);
    Frames(1);
    screen.Look();
    EXPECT_EQ(Count(out.str(), "page ShopPage hidden"), 1) << out.str();
    EXPECT_EQ(Count(out.str(), "page HelpPage hidden"), 1) << out.str();
}

// The names are found again in each scene: a page of the same name in the next scene is that
// scene's own object, not the gone one of the scene before.
TEST_F(ScreenWatcherTest, APageOfTheSameNameInTheNextSceneIsFoundAgain) {
    StartRun([] { engine::GameObject::Create("ShopPage"); });
    engine::SceneRegistry::Register("Next", 91, [] {
        engine::GameObject::Create("ShopPage");
        engine::GameObject::Create("HelpPage")->SetActive(false);
    });
    std::ostringstream out;
    app::ScreenWatcher screen(out, nullptr);
    screen.Look();
    EXPECT_EQ(Count(out.str(), "page ShopPage shown"), 1) << out.str();
    engine::SceneManager::LoadScene("Next");
    Frames(1);
    screen.Look();
    Frames(1);
    screen.Look();
    EXPECT_EQ(Count(out.str(), "[scene] Next"), 1) << out.str();
    // Each scene's pages are reported afresh: shown again, by the new scene's page, never hidden.
    EXPECT_EQ(Count(out.str(), "page ShopPage shown"), 2) << out.str();
    EXPECT_EQ(Count(out.str(), "page ShopPage hidden"), 0) << out.str();
    EXPECT_EQ(Count(out.str(), "HelpPage"), 0) << out.str();
}

// What the player does on the device's screens from the main loop (a click on a dialog's button,
// on the exit page's) is printed once, like what the device's own thread records.
TEST_F(ScreenWatcherTest, ThePlayersAnswerOnTheDevicesScreensIsPrintedOnce) {
    StartRun();
    sandbox::NativeAnswerPolicy wait;
    wait.dialog = "wait";
    auto device = std::make_shared<sandbox::NativeSupportLibrary>(wait);
    std::ostringstream out;
    app::Transcript transcript(out);
    transcript.CaptureLog();
    app::ScreenWatcher screen(transcript, device.get());
    const auto activity = device->NewObject(sandbox::NativeSupportLibrary::kClassName);
    ASSERT_TRUE(activity);
    activity->Call("showAlertDialog",
                   {std::string("Stuntline"), std::string("Do you want to exit?"), std::string("Yes"), std::string("No"), false});
    activity->Call("showWebView", {std::string("https://example.test/exit"), std::string("PluginManager")});
    activity->Call("showWebView");
    Frames(1);
    screen.Look();
    ASSERT_EQ(device->OpenDialogs().size(), 1u);
    ASSERT_TRUE(device->AnswerDialog("no"));
    ASSERT_TRUE(device->ActOnWebPage("no"));
    Frames(2);
    screen.Look();
    transcript.Close();
    EXPECT_EQ(Count(out.str(), "dialog answer: no"), 1) << out.str();
    EXPECT_EQ(Count(out.str(), "exit page action: no"), 1) << out.str();
}

}  // namespace
