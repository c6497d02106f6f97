// The native bridge against the sandbox's native support library: calls with their argument
// lists, answers arriving later on the main loop, promo codes, share targets, the back key.
#include <gtest/gtest.h>
#include "reference_settings.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/serializer.h"
#include "platform/time.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "progress/pref_keys.h"
#include "sandbox/native_library.h"
#include "services/local_notification_handler.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "test_support.h"

using engine::Application;
using engine::GameObject;
using sandbox::DeviceEventKind;

namespace {

// These tests call QuorinLibHandler_Quorin and PluginManager, then compare what the sandbox
// library recorded, which links were opened and whether a quit was requested. Boot starts a new
// run on the installed library, loads the reference configuration and normally clears the start-up
// events, so a test sees just its own. Answers are acted on in a later frame, so frames must run
// between an answer and its check. The default policy leaves dialogs waiting; a test that wants
// automatic answers changes the policy before asking.
const std::string kStorePage = "market://details?id=com.stuntline.game";

ReferenceDocumentSettings DocumentSettings() { return testing_support::ReferenceSettings(); }

// Boot registers this as the scene's builder, so each boot gets a new hub, configuration holder,
// game record and bridge. Push, analytics and main-thread queue components are not part of it.
void BuildServiceObject() {
    GameObject* go = GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>();
    go->AddComponent<ServerDataHandler>();
    go->AddComponent<GameDataHandler>();
    go->AddComponent<LocalNotificationHandler_Quorin>();
    go->AddComponent<QuorinLibHandler_Quorin>();
}

// Opens a native dialog from inside a frame and looks, later in the same frame, whether its
// answer has already been acted on.
class DialogInUpdate : public engine::Component {
public:
    // Limits Update to one dialog and tells the test that the question was really asked.
    bool opened = false;
    bool answeredInSameFrame = false;
    void Update() override {
        if (opened) return;
        opened = true;
        QuorinLibHandler_Quorin::Instance->ShowAlertDialog("Do you want to exit?", "Yes", "No", NativeDialogType::EXITPAGE);
    }
    // LateUpdate runs after Update within a frame, so a quit request seen here in the first frame
    // would mean the answer was handled inside the asking call's own frame.
    void LateUpdate() override {
        if (opened && !checked_) answeredInSameFrame = Application::QuitRequested();
        checked_ = true;
    }

private:
    // Restricts the check to the first frame. Without it, the next frame's legitimate quit would
    // be recorded as a same-frame answer.
    bool checked_ = false;
};

class BridgeTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        sandbox::NativeAnswerPolicy policy;
        policy.dialog = policy.promoDialog = policy.webPage = "wait";
        // Zero think time makes an answer due at once, though it still takes a frame to arrive.
        policy.answerDelay = 0;
        library_ = std::make_shared<sandbox::NativeSupportLibrary>(policy);
        // Installed before any Boot, because the bridge looks for its native object when it
        // starts.
        sandbox::InstallNativeLibrary(library_);
    }
    // The run ends while the library is still installed; only then is the global installation
    // cleared, so that the next test does not inherit it.
    void TearDown() override {
        RunTest::TearDown();
        sandbox::InstallNativeLibrary(nullptr);
        library_.reset();
    }

    // A run whose first scene holds the service object, with configuration loaded and online.
    void Boot(const std::string& scene = "Services", engine::DeviceInfo device = {}, bool clearEvents = true) {
        // Each scene name gets its own number, so one test can boot several scenes without two
        // registrations sharing one.
        engine::SceneRegistry::Register(scene, scene == "BaseScene" ? 1 : scene == "SampleScene" ? 92 : 91, BuildServiceObject);
        engine::RunOptions options;
        options.device = std::move(device);
        StartRun({}, options);
        ASSERT_TRUE(run().Boot(scene));
        Frames(1);
        // These raw pointers belong to the current run. Every Boot takes them again, and a pointer
        // kept from an earlier run must not be used.
        bridge_ = QuorinLibHandler_Quorin::Instance.get();
        hub_ = PluginManager::Instance.get();
        ASSERT_TRUE(bridge_ && hub_ && GameDataHandler::Instance && GameDataHandler::Instance->GameData);
        // Assigned after the first frame, so the bridge has already started when the reference
        // configuration arrives. Tests that need other values or none change them after Boot.
        ServerDataHandler::Instance->CommonData = ReferenceCommonData(DocumentSettings());
        ServerDataHandler::Instance->BaseData = ReferenceBaseData(DocumentSettings());
        PluginManager::isInternetAvailable = true;
        // Start-up itself records events, such as the creation of the notification channel;
        // keeping them is only useful to a test of start-up.
        if (clearEvents) library_->ClearEvents();
    }

    std::vector<std::string> Toasts() { return library_->Texts(DeviceEventKind::Toast); }
    std::vector<std::string> Shares() { return library_->Texts(DeviceEventKind::ShareSheet); }
    GameData& Data() { return *GameDataHandler::Instance->GameData; }
    // Needs a dialog that is waiting, otherwise the assertion fails. The frame afterwards lets the
    // bridge act on the answer, so callers can check results directly.
    void Answer(const std::string& answer) {
        ASSERT_TRUE(library_->AnswerDialog(answer)) << answer;
        Frames(1);
    }
    // Looks for an exact match anywhere in the list, so other opened links do not disturb the
    // result.
    static bool Opened(const std::string& url) {
        const auto& all = Application::OpenedURLs();
        return std::find(all.begin(), all.end(), url) != all.end();
    }

    std::shared_ptr<sandbox::NativeSupportLibrary> library_;
    QuorinLibHandler_Quorin* bridge_ = nullptr;
    PluginManager* hub_ = nullptr;
};

}  // namespace

TEST_F(BridgeTest, StartingTheBridgeIntroducesTheGameAndWithdrawsOldReminders) {
    Boot();
    // Ids are separated by "#". The word that is not a number and the empty piece between the two
    // signs are skipped, so this list yields just 1001, 1002 and 1003, in that order.
    engine::PlayerPrefs::SetString(PrefKeys::NotificationIds, "1001#1002#junk##1003#");
    library_->ClearEvents();
    Boot("Services", {}, /*clearEvents=*/false);  // the next launch, same data folder

    EXPECT_EQ(library_->Receiver(), "PluginManager");
    using E = sandbox::DeviceEvent;
    EXPECT_EQ(library_->Events(),
              (std::vector<E>{{DeviceEventKind::NotificationChannel, "channel name | channel_description | channel_id"},
                              {DeviceEventKind::NotificationCancelled, "1001"},
                              {DeviceEventKind::NotificationCancelled, "1002"},
                              {DeviceEventKind::NotificationCancelled, "1003"}}));
    // The list is emptied once its reminders are cancelled, so a further launch does not cancel
    // them again. The "?" fallback would show up if the key had been removed instead.
    EXPECT_EQ(engine::PlayerPrefs::GetString(PrefKeys::NotificationIds, "?"), "");
}

TEST_F(BridgeTest, NativeCallsCarryTheirArgumentLists) {
    Boot();
    bridge_->ShowToast("Not Enough Cash!");
    bridge_->ShowLoading();
    EXPECT_TRUE(library_->LoadingShown());
    bridge_->DismissLoading();
    bridge_->HideIcon(10, 20);
    EXPECT_TRUE(library_->IconHidden());
    bridge_->UnHideIcon();
    // The delay is in milliseconds: 86,400,000 is one day, so three days arrive as 259200000 in
    // the event below.
    bridge_->SetLocalNotification(1001, 86'400'000LL * 3, "Come back and drive!");
    bridge_->SetLocalNotification(1002, 86'400'000LL, "Ramps are waiting");
    bridge_->CancelNotification(1002);

    using E = sandbox::DeviceEvent;
    EXPECT_EQ(library_->Events(),
              (std::vector<E>{{DeviceEventKind::Toast, "Not Enough Cash!"},
                              {DeviceEventKind::LoadingShown, "Loading | Wait"},
                              {DeviceEventKind::LoadingDismissed, ""},
                              {DeviceEventKind::IconHidden, "10 20"},
                              {DeviceEventKind::IconShown, ""},
                              {DeviceEventKind::NotificationScheduled, "1001 in 259200000 ms: Stuntline: Come back and drive!"},
                              {DeviceEventKind::NotificationScheduled, "1002 in 86400000 ms: Stuntline: Ramps are waiting"},
                              {DeviceEventKind::NotificationCancelled, "1002"}}));
    const auto pending = library_->ScheduledNotifications();
    // Cancelling 1002 removes it from the schedule but leaves its earlier event in the log: eight
    // events, one pending reminder.
    ASSERT_EQ(pending.size(), 1u);
    const auto& n = pending.at(1001);
    EXPECT_EQ(n.largeIcon, "ic_onesignal_large_icon_default");
    EXPECT_EQ(n.smallIcon, "ic_stat_onesignal_default");
    EXPECT_EQ(n.appIdentifier, "com.stuntline.game");
    EXPECT_EQ(n.channel, "channel_id");
    EXPECT_TRUE(engine::LogBook::Contains("[device] toast: Not Enough Cash!"));

    Application::Device().installedPackages = {"com.whatsapp"};
    EXPECT_TRUE(bridge_->IsGameAlreadyInstalled("com.whatsapp"));
    EXPECT_FALSE(bridge_->IsGameAlreadyInstalled("com.quorin.first"));

    // The stand-in holds the game to the library's signatures.
    bridge_->nativeFunctionalities->Call("showMessage", {std::int32_t{1}});
    bridge_->nativeFunctionalities->Call("SetNotification", {std::int32_t{1}, std::int32_t{2}});
    // The method exists and the argument fits, but it gives no boolean result, so the call is
    // logged under a different message and answers false.
    EXPECT_FALSE(bridge_->nativeFunctionalities->CallBool("showMessage", {std::string("x")}));
    EXPECT_EQ(engine::LogBook::Count("has no method"), 2);
    EXPECT_EQ(engine::LogBook::Count("has no boolean method"), 1);
    // Still the eight events from above: a rejected call is logged but never recorded as something
    // the device did.
    EXPECT_EQ(library_->Events().size(), 8u);
}

TEST_F(BridgeTest, ArchitectureIsTheFirstThreeLettersOfOsArchUpperCased) {
    Boot();
    // Shorter names are taken whole, so "ar" gives "AR" and an empty name stays empty. The cut is
    // by letters alone: "i686" becomes "I68", not "X86".
    const std::vector<std::pair<std::string, std::string>> cases = {{"armv7l", "ARM"},  {"x86_64", "X86"}, {"i686", "I68"},
                                                                    {"aarch64", "AAR"}, {"ar", "AR"},      {"", ""}};
    for (const auto& [arch, family] : cases) {
        Application::Device().osArch = arch;
        EXPECT_EQ(bridge_->GetArchitecture(), family) << arch;
    }
}

TEST_F(BridgeTest, AnswersArriveOnTheMainLoopAfterTheCallAndThePlayersThinkTime) {
    auto policy = library_->Policy();
    policy.dialog = "yes";
    // With "yes" as the standing policy the library answers by itself, and the test only counts
    // frames.
    library_->SetPolicy(policy);
    Boot();
    GameObject::Create("asker")->AddComponent<DialogInUpdate>();
    Frames(1);  // the asker starts and asks during Update
    ASSERT_TRUE(GameObject::Find("asker")->GetComponent<DialogInUpdate>()->opened);
    // The dialog was opened in this frame's Update, so its answer must not have been acted on by
    // the frame's end.
    EXPECT_FALSE(Application::QuitRequested());
    Frames(1);
    EXPECT_TRUE(Application::QuitRequested());
    EXPECT_FALSE(GameObject::Find("asker")->GetComponent<DialogInUpdate>()->answeredInSameFrame);

    // With a think time, the answer waits for it (unscaled time, so a pause does not hold it).
    policy.answerDelay = 0.5;
    library_->SetPolicy(policy);
    Boot();
    engine::Time::SetTimeScale(0);
    bridge_->ShowAlertDialog("Do you want to exit?", "Yes", "No", NativeDialogType::EXITPAGE);
    // 25 frames of 0.01 s make 0.25 s, short of the 0.5 s think time; the 30 frames after the
    // check bring the total to 0.55 s, past it.
    Frames(25, 0.01);
    EXPECT_FALSE(Application::QuitRequested());
    Frames(30, 0.01);
    EXPECT_TRUE(Application::QuitRequested());
}

TEST_F(BridgeTest, AlertAnswersActByDialogType) {
    struct Case {
        NativeDialogType type;
        const char* answer;
        bool quits;
        bool opensStore;
        bool sharesGame;
        bool rated;
        // Declining an update is the one answer here that resets the type to NONE; the others
        // leave it as it was when the dialog opened.
        NativeDialogType typeAfter;
    };
    const auto E = NativeDialogType::EXITPAGE, P = NativeDialogType::PROMOPAGE, S = NativeDialogType::SHAREPOPUP,
               R = NativeDialogType::RATEPOPUP, U = NativeDialogType::UPDATEPOPUP, N = NativeDialogType::NONE;
    // A promo dialog answered through the plain alert path does nothing, even on "yes": codes are
    // handled only when they arrive from the promo code dialog. For a rating, "yes" both opens the
    // store and sets the rated flag, while an update only opens the store.
    const std::vector<Case> cases = {
        {E, "yes", true, false, false, false, E},    {E, "no", false, false, false, false, E},
        {E, "close", false, false, false, false, E}, {P, "yes", false, false, false, false, P},
        {S, "yes", false, false, true, false, S},    {S, "no", false, false, false, false, S},
        {R, "yes", false, true, false, true, R},     {R, "no", false, false, false, false, R},
        {U, "yes", false, true, false, false, U},    {U, "no", false, false, false, false, N},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + c.answer);
        // A fresh run per case keeps a quit request or an opened link from one row out of the
        // next.
        Boot();
        bridge_->ShowAlertDialog("Question?", "Yes", "No", c.type);
        Frames(1);
        ASSERT_EQ(library_->Texts(DeviceEventKind::Dialog), (std::vector<std::string>{"Stuntline | Question? | [Yes] [No]"}));
        Answer(c.answer);
        // Answer has already run one frame; a second catches effects that follow a frame later,
        // such as the share sheet.
        Frames(1);
        EXPECT_EQ(Application::QuitRequested(), c.quits);
        EXPECT_EQ(Opened(kStorePage), c.opensStore);
        EXPECT_EQ(Shares().size(), c.sharesGame ? 1u : 0u);
        if (c.sharesGame) {
            EXPECT_EQ(Shares()[0], "system: https://play.google.com/store/apps/details?id=com.stuntline.game");
        }
        EXPECT_EQ(Data().isRated, c.rated);
        EXPECT_EQ(bridge_->nativeDialogType, c.typeAfter);
        EXPECT_TRUE(library_->OpenDialogs().empty());
    }

    // Answers are compared case-sensitively.
    Boot();
    // The type is set by hand and the callback called directly, so no dialog is involved and only
    // the comparison of the answer text is tested.
    bridge_->nativeDialogType = E;
    bridge_->AlertCallback("Yes");
    bridge_->nativeDialogType = U;
    bridge_->AlertCallback("NO");
    EXPECT_FALSE(Application::QuitRequested());
    EXPECT_EQ(bridge_->nativeDialogType, U);
}

TEST_F(BridgeTest, ComingBackFromTheStoreDuringTheUpdatePromptDeclinesTheUpdate) {
    Boot();
    bridge_->ShowAlertDialog("Please Update The Game To Latest Version!!!", "Update", "Cancel", NativeDialogType::UPDATEPOPUP);
    Frames(1);
    Answer("yes");
    EXPECT_TRUE(Opened(kStorePage));
    // Pausing and resuming stand for the trip to the store. The pause alone must leave the type as
    // it is; it is the return that turns it into NONE.
    world().SetApplicationPaused(true);
    Frames(1);
    EXPECT_EQ(bridge_->nativeDialogType, NativeDialogType::UPDATEPOPUP);
    world().SetApplicationPaused(false);
    Frames(1);
    EXPECT_EQ(bridge_->nativeDialogType, NativeDialogType::NONE);

    // A promo dialog opened over an earlier update prompt is answered as a promo dialog: its
    // cancel button must not decline the update a second time.
    bridge_->ShowAlertDialog("Please Update The Game To Latest Version!!!", "Update", "Cancel", NativeDialogType::UPDATEPOPUP);
    hub_->ShowPromoPage("Have a code?", "Apply", "Cancel");
    Frames(1);
    Answer("no");
    // Had this "no" been treated as an answer to the update prompt, the type would be NONE here.
    EXPECT_EQ(bridge_->nativeDialogType, NativeDialogType::PROMOPAGE);
}

TEST_F(BridgeTest, PromoCodes) {
    struct Case {
        const char* name;
        bool online;
        bool configured;
        std::string configuredCode;
        bool alreadyApplied;
        std::string typed;  // as the sandbox answer: "promo:<text>", or "yes" for nothing typed
        std::vector<std::string> toasts;
        bool appliedAfter;
    };
    const std::string ok = "Promo Code Applied Successfully..!";
    // A success shows the same toast twice and a refusal shows one. Letter case is ignored but
    // spaces are not trimmed. A correct code that was used before gets its own message, and an
    // empty configured code never matches, not even when nothing was typed.
    const std::vector<Case> cases = {
        {"valid, any letter case", true, true, "STUNT100", false, "promo:stunt100", {ok, ok}, true},
        {"valid, exact", true, true, "STUNT100", false, "promo:STUNT100", {ok, ok}, true},
        {"already used", true, true, "STUNT100", true, "promo:STUNT100", {"Promo Code is valid for one time..!"}, true},
        {"wrong code", true, true, "STUNT100", false, "promo:STUNT10", {"Invalid PromoCode"}, false},
        {"spaces count", true, true, "STUNT100", false, "promo: STUNT100", {"Invalid PromoCode"}, false},
        {"offline", false, true, "STUNT100", false, "promo:STUNT100", {"Internet Not available"}, false},
        {"no code configured, nothing typed", true, true, "", false, "yes", {"Invalid PromoCode"}, false},
        {"no configuration", true, false, "", false, "promo:STUNT100", {"Invalid PromoCode"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot();
        // Must follow Boot, which sets the online flag to true.
        PluginManager::isInternetAvailable = c.online;
        if (c.configured) ServerDataHandler::Instance->BaseData->Promo.PromoCode = c.configuredCode;
        else ServerDataHandler::Instance->BaseData.reset();
        Data().isPromoCodeApplied = c.alreadyApplied;

        bridge_->ShowAlertPromoCode(NativeDialogType::PROMOPAGE);
        Frames(1);
        // The trailing "text field" marks the variant with an input box, which plain alerts lack.
        ASSERT_EQ(library_->Texts(DeviceEventKind::Dialog),
                  (std::vector<std::string>{"Stuntline | Enter PromoCode | [Apply] [Cancel] | text field"}));
        Answer(c.typed);
        EXPECT_EQ(Toasts(), c.toasts);
        EXPECT_EQ(Data().isPromoCodeApplied, c.appliedAfter);
    }
}

TEST_F(BridgeTest, SharingAimsAtOneAppAndToastsAMissingOne) {
    struct Case {
        NativeShare target;
        bool installed;
        std::vector<std::string> shares;
        std::vector<std::string> toasts;
    };
    // Instagram has no link of its own here and shares the Facebook one. COMMON aims at no app, so
    // it goes to the system sheet with the store page and needs nothing installed.
    const std::vector<Case> cases = {
        {NativeShare::FACEBOOK, true, {"com.facebook.katana: http://share.example/fb"}, {}},
        {NativeShare::TWITTER, true, {"com.twitter.android: http://share.example/tw"}, {}},
        {NativeShare::WHATSAPP, true, {"com.whatsapp: http://share.example/wa"}, {}},
        {NativeShare::INSTAGRAM, true, {"com.instagram.android: http://share.example/fb"}, {}},
        {NativeShare::FACEBOOK, false, {}, {"Facebook App Not Installed"}},
        {NativeShare::TWITTER, false, {}, {"Twitter App Not Installed"}},
        {NativeShare::WHATSAPP, false, {}, {"WhatsApp  Not Installed"}},
        {NativeShare::INSTAGRAM, false, {}, {"Instagram App Not Installed"}},
        {NativeShare::COMMON, false, {"system: https://play.google.com/store/apps/details?id=com.stuntline.game"}, {}},
    };
    // One run serves all rows, so the installed packages and recorded events have to be reset for
    // each of them.
    Boot();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.target)) + (c.installed ? " installed" : " missing"));
        Application::Device().installedPackages.clear();
        if (c.installed)
            Application::Device().installedPackages = {"com.facebook.katana", "com.twitter.android", "com.whatsapp",
                                                       "com.instagram.android"};
        library_->ClearEvents();
        hub_->NativeShare(c.target);
        Frames(2);
        EXPECT_EQ(Shares(), c.shares);
        EXPECT_EQ(Toasts(), c.toasts);
    }

    // Offline nothing is shared, whatever the target.
    PluginManager::isInternetAvailable = false;
    library_->ClearEvents();
    hub_->NativeShare(NativeShare::WHATSAPP);
    hub_->NativeShare(NativeShare::COMMON);
    Frames(2);
    EXPECT_TRUE(Shares().empty());
    // The wording is compared exactly and differs from the promo code's offline toast, which has a
    // small "a" in "available".
    EXPECT_EQ(Toasts(), (std::vector<std::string>{"Internet Not Available", "Internet Not Available"}));
}

TEST_F(BridgeTest, BackKeyTogglesTheExitPageOnlineAndAsksToExitOffline) {
    Boot();
    // This flag selects Portrait_Link over Landscape_Link, so it must be set before the page is
    // loaded.
    hub_->isPotraitGame = true;
    ServerDataHandler::Instance->CommonData->ExitPage.Portrait_Link = "http://files.example/exit-portrait.html";
    // The page is loaded ahead of time; the back key then only shows or hides it, which is why the
    // expected events hold a single load.
    bridge_->LoadWebView();
    auto tap = [&] {
        engine::InputInjector::Tap(engine::KeyCode::Escape);
        Frames(2);
    };
    tap();
    EXPECT_TRUE(bridge_->isWebViewShown);
    EXPECT_TRUE(library_->WebPageShown());
    tap();
    EXPECT_FALSE(bridge_->isWebViewShown);
    EXPECT_FALSE(library_->WebPageShown());
    using E = sandbox::DeviceEvent;
    EXPECT_EQ(library_->Events(), (std::vector<E>{{DeviceEventKind::WebPageLoaded, "http://files.example/exit-portrait.html"},
                                                  {DeviceEventKind::WebPageShown, "http://files.example/exit-portrait.html"},
                                                  {DeviceEventKind::WebPageHidden, "http://files.example/exit-portrait.html"}}));

    // The page is still loaded, so this shows that the online flag decides between exit page and
    // exit question.
    PluginManager::isInternetAvailable = false;
    library_->ClearEvents();
    tap();
    EXPECT_EQ(library_->Texts(DeviceEventKind::Dialog),
              (std::vector<std::string>{"Stuntline | Do you want to exit? | [Yes] [No]"}));
    EXPECT_EQ(bridge_->nativeDialogType, NativeDialogType::EXITPAGE);
    Answer("yes");
    EXPECT_TRUE(Application::QuitRequested());
}

TEST_F(BridgeTest, NoExitPageInTheStartScenes) {
    for (const std::string scene : {"BaseScene", "SampleScene"}) {
        SCOPED_TRACE(scene);
        Boot(scene);
        bridge_->LoadWebView();
        // Drops whatever loading recorded, so an empty list afterwards means the key itself did
        // nothing: no page and no exit question.
        library_->ClearEvents();
        engine::InputInjector::Tap(engine::KeyCode::Escape);
        Frames(2);
        EXPECT_FALSE(bridge_->isWebViewShown);
        EXPECT_TRUE(library_->Events().empty());
    }
    // Landscape games load the landscape page; without a configuration nothing is loaded.
    Boot();
    ServerDataHandler::Instance->CommonData->ExitPage.Landscape_Link = "http://files.example/exit-landscape.html";
    bridge_->LoadWebView();
    EXPECT_EQ(library_->Texts(DeviceEventKind::WebPageLoaded),
              (std::vector<std::string>{"http://files.example/exit-landscape.html"}));
    ServerDataHandler::Instance->CommonData.reset();
    library_->ClearEvents();
    bridge_->LoadWebView();
    EXPECT_TRUE(library_->Events().empty());
}

TEST_F(BridgeTest, ExitPageActions) {
    struct Case {
        const char* action;
        bool withHub;
        bool quits;
        bool opensStore;
        // Only "no" hides the page. After "rateit" it stays up behind the store, and after "close"
        // the game is quitting anyway.
        bool stillShown;
    };
    const std::vector<Case> cases = {
        {"no", true, false, false, false},
        {"rateit", true, false, true, true},
        {"rateit", false, false, true, true},
        {"close", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.withHub ? "" : " without hub"));
        Boot();
        const std::string file = GameConstants_Quorin::LocalGameDataPath();
        // Deletes the record written during start-up, so that finding the file later proves a new
        // save.
        ASSERT_TRUE(engine::File::Delete(file));
        // The record is already rated, which must not keep "rateit" from opening the store page.
        Data().isRated = true;
        if (!c.withHub) {
            // After the next frame hub_ no longer points to a live component, so this case must go
            // through the bridge alone.
            GameObject::Destroy(hub_);
            Frames(1);
        }
        bridge_->LoadWebView();
        bridge_->ShowWebView();
        Frames(1);
        ASSERT_TRUE(library_->ActOnWebPage(c.action));
        Frames(1);
        EXPECT_EQ(Application::QuitRequested(), c.quits);
        EXPECT_EQ(Opened(kStorePage), c.opensStore);
        EXPECT_EQ(bridge_->isWebViewShown, c.stillShown);
        // Closing the game saves the record first.
        EXPECT_EQ(engine::File::Exists(file), c.quits);
    }
}

TEST_F(BridgeTest, QuittingSavesTheLoadedGameData) {
    Boot();
    const std::string file = GameConstants_Quorin::LocalGameDataPath();
    Data().isPromoCodeApplied = true;
    // No frame runs between the quit and the read, so the save has to be complete when Quit
    // returns.
    run().Quit();
    auto bytes = engine::File::ReadAllBytes(file);
    ASSERT_TRUE(bytes);
    // Reading back goes from bytes to a serial object to GameData. Each step can fail and is
    // asserted by itself, so a failure shows which one broke.
    auto object = engine::BinaryFormatter::Deserialize(*bytes);
    ASSERT_TRUE(object);
    auto saved = GameData::FromSerialObject(*object);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isPromoCodeApplied);
}

TEST_F(BridgeTest, WithoutANativeLibraryNothingIsShownAndNothingBreaks) {
    // Has to come before Boot, as the bridge takes its native object at start. The test's own
    // library_ stays alive but uninstalled, so it can still show that no event reached it.
    sandbox::InstallNativeLibrary(nullptr);
    Boot();
    EXPECT_EQ(bridge_->nativeFunctionalities, nullptr);
    EXPECT_TRUE(engine::LogBook::Contains("QuorinLibHandler_Quorin: the native class"));
    bridge_->ShowToast("Not Enough Cash!");
    bridge_->ShowAlertDialog("Do you want to exit?", "Yes", "No", NativeDialogType::EXITPAGE);
    EXPECT_FALSE(bridge_->IsGameAlreadyInstalled("com.whatsapp"));
    Frames(3);
    EXPECT_TRUE(library_->Events().empty());
    // A call without a native object leaves a log line naming the method instead of failing, which
    // is the only trace of the lost toast.
    EXPECT_TRUE(engine::LogBook::Contains("QuorinLibHandler_Quorin: no native object for showMessage"));
}

TEST(NativeAnswerPolicy, ReadsAProfileAndRejectsBadAnswers) {
    // Calling value() requires each text to be well-formed JSON; the bad samples below are valid
    // JSON that the policy itself must refuse.
    auto parse = [](const std::string& text, std::string* error = nullptr) {
        return sandbox::NativeAnswerPolicy::FromJson(engine::JsonValue::Parse(text).value(), error);
    };
    auto p =
        parse(R"({"dialog":"yes","promoDialog":"promo:STUNT100","webPage":"rateit","script":["no","close"],"answerDelay":1.5})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->dialog, "yes");
    EXPECT_EQ(p->promoDialog, "promo:STUNT100");
    EXPECT_EQ(p->webPage, "rateit");
    // Script answers keep their order, as they are meant to be taken one after another.
    EXPECT_EQ(p->script, (std::deque<std::string>{"no", "close"}));
    EXPECT_EQ(p->answerDelay, 1.5);
    // An empty object is accepted and fields left out take their defaults, so a dialog is then
    // answered "no".
    auto d = parse("{}");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dialog, "no");
    // The samples cover an unknown answer, a dialog answer given for the web page, a script that
    // is not a list, "wait" inside a script, a negative delay, a number in place of text, and a
    // list at the top level.
    for (const char* bad : {R"({"dialog":"maybe"})", R"({"webPage":"yes"})", R"({"script":"yes"})", R"({"script":["wait"]})",
                            R"({"answerDelay":-1})", R"({"dialog":1})", "[]"}) {
        std::string error;
        EXPECT_FALSE(parse(bad, &error)) << bad;
        // A refusal must also explain itself: the error text has to be filled in for every bad
        // sample.
        EXPECT_FALSE(error.empty()) << bad;
    }
}
