// Facebook sign-in by purpose, the player's name and picture, sharing and app events, with the
// Graph requests going over HTTP to the loopback Graph stand-in; and Graph answers that cannot
// be trusted.
#include "platform/log.h"
#include "sandbox/analytics.h"
#include "services/server_data_handler.h"
#include "social/graph_records.h"
#include "social_fixture.h"

namespace social_test {
namespace {

using SignIn = FacebookHandler_Quorin::SignIn;

// The fixture records the purpose carried by each static sign-in event, so a test can compare
// which event fired, for what purpose and how many times. A test that doesn't call Listen leaves
// both vectors empty.
class FacebookTest : public SocialTest {
protected:
    // Listens to both events of a plain sign-in.
    void Listen() {
        // Add returns a handle that Remove needs later. A second Listen overwrites both handles,
        // so the old listeners must be removed first.
        ok_ = FacebookHandler_Quorin::FacebookAuthenticated.Add([this](SignIn s) { authenticated_.push_back(s); });
        failed_ = FacebookHandler_Quorin::FacebookAuthenticateFailed.Add([this](SignIn s) { failures_.push_back(s); });
    }
    // The events are static and outlive the test, while the listeners hold this fixture's address.
    // One left behind would write into a destroyed object during a later test. In tests that never
    // listen, the handles are still 0 when they get here.
    void TearDown() override {
        FacebookHandler_Quorin::FacebookAuthenticated.Remove(ok_);
        FacebookHandler_Quorin::FacebookAuthenticateFailed.Remove(failed_);
        SocialTest::TearDown();
    }
    std::vector<SignIn> authenticated_, failures_;
    std::uint64_t ok_ = 0, failed_ = 0;
};

TEST_F(FacebookTest, APlainSignInAsksTheThreePermissionsThenLoadsNameAndPictureOverGraph) {
    Boot();
    Listen();
    Facebook().Login(SignIn::NONE);
    // The picture needs requests of its own, so the wait covers both the event and the picture.
    // Waiting for the event alone could end before the picture is there.
    ASSERT_TRUE(StepUntil([&] { return !authenticated_.empty() && Facebook().PlayerProfilePic; }));
    EXPECT_EQ(authenticated_, std::vector<SignIn>{SignIn::NONE});
    EXPECT_EQ(Facebook().userName, "Sam Rider");
    EXPECT_EQ(Facebook().PlayerProfilePic->width(), 128);
    EXPECT_EQ(Facebook().PlayerProfilePic->height(), 128);
    // Vector equality makes the order of the permissions count as well as the set.
    EXPECT_EQ(facebook_->state().grantedPermissions, (std::vector<std::string>{"public_profile", "email", "user_friends"}));
    EXPECT_TRUE(engine::LogBook::Contains("Facebook Profile Picture Loaded:::"));
    // The requests went to the Graph side, signed with the token it issued.
    EXPECT_EQ(server_->CountRequests("/graph/oauth/access_token"), 1);
    // The picture path also begins with /graph/me, so a count of 1 holds only if paths are matched
    // whole and not by prefix.
    EXPECT_EQ(server_->CountRequests("/graph/me"), 1);
    EXPECT_EQ(server_->CountRequests("/graph/me/picture"), 1);
    EXPECT_EQ(server_->CountRequests("/graph/pictures/1000001.png"), 1);
}

TEST_F(FacebookTest, OutcomesReachTheirPurposesListenersOrTheLoginScene) {
    struct Case {
        const char* name;
        const char* login;
        SignIn purpose;
        bool online;
        std::vector<SignIn> ok, failed;
        std::vector<std::string> toasts;
        int loginDialogs;
    };
    // The two vectors hold the purposes expected from each event. A failed plain sign-in gives one
    // NONE in the failed list, while a failed share opens its dialog too but must leave both lists
    // empty, because these events belong to the plain purpose. Offline stops earlier, with a toast
    // and no dialog.
    const Case cases[] = {
        {"cancelled plain sign-in", "cancel", SignIn::NONE, true, {}, {SignIn::NONE}, {}, 1},
        {"failed plain sign-in", "fail", SignIn::NONE, true, {}, {SignIn::NONE}, {}, 1},
        {"failed share sign-in", "fail", SignIn::SHARE, true, {}, {}, {}, 1},
        {"offline", "success", SignIn::Authenticattion, false, {}, {}, {"Internet Not Available"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The behaviour is set before Boot so that the client of this round starts with it. The
        // dialog count is expected as 1 in several rows and never as a running total, so each Boot
        // has to begin with fresh state.
        facebookBehaviour_.login = c.login;
        Boot();
        authenticated_.clear();
        failures_.clear();
        Listen();
        PluginManager::isInternetAvailable = c.online;
        engine::LogBook::Clear();
        Facebook().Login(c.purpose);
        // Several rows expect that nothing happens, which gives no condition to wait for, so the
        // test lets things settle and then looks.
        Settle();
        EXPECT_EQ(authenticated_, c.ok);
        EXPECT_EQ(failures_, c.failed);
        EXPECT_EQ(Toasts(), c.toasts);
        EXPECT_EQ(facebook_->state().loginDialogs, c.loginDialogs);
        EXPECT_FALSE(engine::LogBook::Contains("GUEST False"));  // the login scene was never called back
        native_->ClearEvents();
        // The next round's Listen overwrites the handles. Without this removal the old listeners
        // would stay on and record each event twice.
        FacebookHandler_Quorin::FacebookAuthenticated.Remove(ok_);
        FacebookHandler_Quorin::FacebookAuthenticateFailed.Remove(failed_);
    }
}

TEST_F(FacebookTest, ASignedInShareGoesStraightToTheWebShareDialogWithTheConfiguredLink) {
    facebookBehaviour_.loggedIn = true;
    Boot();
    engine::GameObject::Find("PluginManager")->AddComponent<ServerDataHandler>();
    ::BaseData base;
    base.Share.FacebookShare = "https://games.quorin.example/share/facebook.html";
    ServerDataHandler::Instance->BaseData = base;
    Facebook().Initialize();
    // Both conditions must hold before sharing: with the session already there, the share needs no
    // login dialog, which the count of 0 below confirms.
    ASSERT_TRUE(StepUntil([&] { return facebook_->IsLoggedIn() && Facebook().isInitialized; }));
    PluginManager::Instance->FacebookLogin(static_cast<std::int32_t>(SignIn::SHARE));
    ASSERT_TRUE(StepUntil([&] { return !facebook_->state().shares.empty(); }));
    EXPECT_EQ(facebook_->state().loginDialogs, 0);
    // The device has no Facebook application, so the share dialog is the web form.
    EXPECT_EQ(facebook_->state().shares, std::vector<std::string>{"web https://games.quorin.example/share/facebook.html"});
    EXPECT_EQ(facebook_->state().activations, 1);
}

TEST_F(FacebookTest, AppEventsWaitForTheClientToStart) {
    auto events = std::make_shared<sandbox::SandboxFacebookAppEvents>();
    engine::FacebookAppEvents::Install(events);
    Boot();
    // This client replaces the one used so far and shares the events object with the installed
    // analytics, so starting it is what opens that object for events.
    facebook_ = std::make_shared<sandbox::SandboxFacebook>(facebookBehaviour_, events);
    engine::FacebookClient::Install(facebook_);
    // This early event is dropped, not queued: the log must end up with one app event, and that
    // one is Level_Completed.
    Facebook().LogEvent("Menu_Page");
    EXPECT_FALSE(events->IsInitialized());
    Facebook().Initialize();
    ASSERT_TRUE(StepUntil([&] { return Facebook().isInitialized; }));
    Facebook().LogEvent("Level_Completed", 4);
    events->Flush();
    const auto log = sandbox::ServiceEventLog::Read(sandbox::ServiceEventLog::PathIn(engine::Application::persistentDataPath()));
    int appEvents = 0;
    // The log can hold lines of other services or lines without a backend, so only those naming
    // this backend are counted.
    for (const auto& line : log)
        if (line.find("backend") && line.find("backend")->asString() == events->backendName()) {
            ++appEvents;
            EXPECT_EQ(line.find("event")->asString(), "Level_Completed");
        }
    EXPECT_EQ(appEvents, 1);
    engine::FacebookAppEvents::Install(nullptr);
}

TEST_F(FacebookTest, ATokenTheGraphSideNeverIssuedGetsGraphsOwnErrorAndNothingIsTaken) {
    Boot();
    Listen();
    facebook_->SetAccessTokenForTesting("forged-token");
    // The marker value proves that the refused answer was processed: if it were ignored, the name
    // would still read "kept".
    Facebook().userName = "kept";
    Facebook().Login(SignIn::NONE);  // a session exists: no dialog, completion at once
    Facebook().LoadName();
    // One event comes from Login and one from the direct LoadName, so a refused name request still
    // completes the sign-in.
    ASSERT_TRUE(StepUntil([&] { return authenticated_.size() == 2; }));
    Settle();
    EXPECT_EQ(Facebook().userName, "");  // an answer without a name leaves it empty, and completes
    EXPECT_FALSE(Facebook().PlayerProfilePic);
    EXPECT_TRUE(engine::LogBook::Contains("Invalid OAuth access token"));
    bool answered = false;
    // A failed ASSERT in the lambda leaves only the lambda, so answered stays false and the wait
    // below fails the test. That wait also keeps the captured local alive until the callback has
    // run.
    facebook_->API("/me/friends/", engine::FacebookClient::HttpMethod::GET, [&](const engine::FacebookClient::GraphResult& r) {
        const auto doc = engine::JsonValue::Parse(r.rawResult);
        ASSERT_TRUE(doc && doc->find("error"));
        EXPECT_EQ(doc->find("error")->find("type")->asString(), "OAuthException");
        EXPECT_EQ(doc->find("error")->find("code")->asInt(), 190);
        answered = true;
    });
    ASSERT_TRUE(StepUntil([&] { return answered; }));
}

TEST_F(FacebookTest, GraphAnswersThatCannotBeTrustedGiveEmptyValuesOrALoggedRefusal) {
    Boot();
    struct Case {
        const char* name;
        std::string error, raw;
        std::string userName;
    };
    // Each row starts from "before", so an expected empty name means the old one was cleared. The
    // escaped letter in the good name must come out as the two UTF-8 bytes C3 A9, and the name of
    // 100000 characters is refused whole, not cut.
    const Case names[] = {
        {"not JSON", "", "<html>502 Bad Gateway</html>", ""},
        {"no name", "", R"({"id":"1000001"})", ""},
        {"name of another type", "", R"({"name":{"first":"Sam"}})", ""},
        {"huge name", "", "{\"name\":\"" + std::string(100000, 'x') + "\"}", ""},
        {"a name", "", R"({"name":"Sam \u00e9 Rider"})", "Sam \xc3\xa9 Rider"},
        {"transport error", "Could not connect to server", "", ""},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        Facebook().userName = "before";
        Facebook().NameCallBack({c.error, c.raw});
        EXPECT_EQ(Facebook().userName, c.userName);
    }
    EXPECT_EQ(graph::PictureUrl(R"({"data":{"url":"file:///etc/passwd"}})"), "");
    EXPECT_TRUE(engine::LogBook::Contains("refusing the picture address"));
    EXPECT_EQ(graph::PictureUrl(R"({"data":{}})"), "");
    EXPECT_EQ(graph::PictureUrl("[1,2"), "");
    EXPECT_EQ(graph::PictureUrl(R"({"data":{"url":"https://cdn.example/p.png"}})"), "https://cdn.example/p.png");

    EXPECT_TRUE(FacebookFriends::FromJson("{\"data\": 7}").data.empty());
    EXPECT_TRUE(FacebookFriends::FromJson("nope").data.empty());
    std::string many = "{\"data\":[";
    // A list above the limit is cut to exactly kMaxEntries and not rejected, so 1500 has to stay
    // larger than that constant.
    for (int i = 0; i < 1500; ++i) many += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) + "\",\"name\":\"n\"}";
    EXPECT_EQ(FacebookFriends::FromJson(many + "]}").data.size(), graph::kMaxEntries);
    // Wrong types inside an entry cost only those fields: the numeric id reads as empty while the
    // message survives. The bare 3 is no object and is dropped, so two entries give one record.
    const AppRequests odd = AppRequests::FromJson(R"({"data":[{"id":5,"from":"x","message":"hi"},3]})");
    ASSERT_EQ(odd.data.size(), 1u);
    EXPECT_EQ(odd.data[0].id, "");
    EXPECT_EQ(odd.data[0].message, "hi");
    // Ids become part of a Graph path, so separators, query marks, spaces and the empty string
    // must fail, while the underscore of a request id passes.
    for (const char* id : {"../oauth/access_token", "me?fields=name", "", "12 34"}) EXPECT_FALSE(graph::IsObjectId(id)) << id;
    EXPECT_TRUE(graph::IsObjectId("5550001_1000001"));
}

TEST_F(FacebookTest, APictureThatIsNotAPictureIsDroppedAndLogged) {
    Boot();
    bool delivered = false;
    // The address answers with text, so the download must end without running the callback.
    Facebook().DownloadPicture(server_->baseUrl() + "/online.txt", [&](auto) { delivered = true; });
    Settle(60);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(Facebook().PlayerProfilePic);
    EXPECT_TRUE(engine::LogBook::Contains("gave no picture"));
}

}  // namespace
}  // namespace social_test
