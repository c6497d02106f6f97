// Facebook sign-in by purpose, the player's name and picture, sharing and app events, with the
// Graph requests going over HTTP to the loopback Graph stand-in; and Graph answers that cannot
// be trusted.
#include "platform/log.h"
#include "sandbox/analytics.h"
#include "services/reward_dispatch.h"
#include "services/server_data_handler.h"
#include "social/graph_records.h"
#include "social_fixture.h"

namespace social_test {
namespace {

using SignIn = FacebookHandler_Quorin::SignIn;

// Keeps the purposes the two sign-in events were raised with, in order of arrival. The fields ok_
// and failed_ hold just one pair of subscription handles, so a test that calls Listen again must
// remove the earlier pair first, or those handlers stay subscribed with no handle left to remove
// them by.
class FacebookTest : public SocialTest {
protected:
    // Listens to both events of a plain sign-in.
    void Listen() {
        // The events are static and outlive this test object, while both handlers capture this.
        // The handles kept here are what lets them be unhooked before the object goes.
        ok_ = FacebookHandler_Quorin::FacebookAuthenticated.Add([this](SignIn s) { authenticated_.push_back(s); });
        failed_ = FacebookHandler_Quorin::FacebookAuthenticateFailed.Add([this](SignIn s) { failures_.push_back(s); });
    }
    // Unhooks the handlers before the base class takes the rest down. It also runs for tests that
    // never called Listen, when both handles are still 0, and for those that have already removed
    // theirs.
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
    // The event and the picture arrive separately, so the wait needs both: the checks below read
    // through the PlayerProfilePic pointer.
    ASSERT_TRUE(StepUntil([&] { return !authenticated_.empty() && Facebook().PlayerProfilePic; }));
    // Comparing with a one-element list checks the purpose and also that the event was raised
    // once.
    EXPECT_EQ(authenticated_, std::vector<SignIn>{SignIn::NONE});
    EXPECT_EQ(Facebook().userName, "Sam Rider");
    EXPECT_EQ(Facebook().PlayerProfilePic->width(), 128);
    EXPECT_EQ(Facebook().PlayerProfilePic->height(), 128);
    // A vector comparison, so the order of the permissions counts as well as their names.
    EXPECT_EQ(facebook_->state().grantedPermissions, (std::vector<std::string>{"public_profile", "email", "user_friends"}));
    EXPECT_TRUE(engine::LogBook::Contains("Facebook Profile Picture Loaded:::"));
    // The requests went to the Graph side, signed with the token it issued.
    EXPECT_EQ(server_->CountRequests("/graph/oauth/access_token"), 1);
    // The name costs one request. The picture costs two: one for the JSON that holds its address,
    // then one for the image at that address.
    EXPECT_EQ(server_->CountRequests("/graph/me"), 1);
    EXPECT_EQ(server_->CountRequests("/graph/me/picture"), 1);
    EXPECT_EQ(server_->CountRequests("/graph/pictures/1000001.png"), 1);
}

TEST_F(FacebookTest, OutcomesReachTheirPurposesListenersOrTheLoginScene) {
    // Each row pairs how the login ends with the purpose it was started for. Only a plain sign-in
    // (NONE) reports through the two events; a failed SHARE raises neither of them, and the
    // offline row ends in a toast before any dialog opens.
    struct Case {
        const char* name;
        const char* login;
        SignIn purpose;
        bool online;
        std::vector<SignIn> ok, failed;
        std::vector<std::string> toasts;
        int loginDialogs;
    };
    const Case cases[] = {
        {"cancelled plain sign-in", "cancel", SignIn::NONE, true, {}, {SignIn::NONE}, {}, 1},
        {"failed plain sign-in", "fail", SignIn::NONE, true, {}, {SignIn::NONE}, {}, 1},
        {"failed share sign-in", "fail", SignIn::SHARE, true, {}, {}, {}, 1},
        {"offline", "success", SignIn::Authenticattion, false, {}, {}, {"Internet Not Available"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Boot so that the row starts with its own outcome. The dialog count is
        // expected to be 1 in each online row, not a running total, so it has to start over with
        // each Boot.
        facebookBehaviour_.login = c.login;
        Boot();
        // All rows share one test object, so events recorded by the previous row would otherwise
        // be compared with this row's lists.
        authenticated_.clear();
        failures_.clear();
        Listen();
        // Set on every row, so that none depends on the value an earlier one left in this static
        // flag.
        PluginManager::isInternetAvailable = c.online;
        // Drops what was logged up to here, so the check for a missing line further down judges
        // this sign-in alone.
        engine::LogBook::Clear();
        Facebook().Login(c.purpose);
        // Waits a while instead of waiting for an event, because some rows expect that nothing
        // happens and so have nothing to wait for.
        Settle();
        EXPECT_EQ(authenticated_, c.ok);
        EXPECT_EQ(failures_, c.failed);
        EXPECT_EQ(Toasts(), c.toasts);
        EXPECT_EQ(facebook_->state().loginDialogs, c.loginDialogs);
        EXPECT_FALSE(engine::LogBook::Contains("GUEST False"));  // the login scene was never called back
        native_->ClearEvents();
        // Pairs with the Listen call of this row. Left subscribed, these handlers would run beside
        // the next row's and record each event twice.
        FacebookHandler_Quorin::FacebookAuthenticated.Remove(ok_);
        FacebookHandler_Quorin::FacebookAuthenticateFailed.Remove(failed_);
    }
}

TEST_F(FacebookTest, ASignedInShareGoesStraightToTheWebShareDialogWithTheConfiguredLink) {
    // The client comes up already holding a session, which is why no login dialog is expected
    // further down.
    facebookBehaviour_.loggedIn = true;
    Boot();
    // The component must be added first, since ServerDataHandler::Instance is used as soon as the
    // link is ready. The share takes its address from the BaseData set there.
    engine::GameObject::Find("PluginManager")->AddComponent<ServerDataHandler>();
    ::BaseData base;
    base.Share.FacebookShare = "https://games.quorin.example/share/facebook.html";
    ServerDataHandler::Instance->BaseData = base;
    Facebook().Initialize();
    // The session and the handler's own flag are separate conditions. Sharing before both hold
    // would test the start-up instead of the share.
    ASSERT_TRUE(StepUntil([&] { return facebook_->IsLoggedIn() && Facebook().isInitialized; }));
    // Goes in through the plugin manager, which takes the purpose as a plain number, so the
    // numeric values of SignIn are part of what callers rely on.
    PluginManager::Instance->FacebookLogin(static_cast<std::int32_t>(SignIn::SHARE));
    ASSERT_TRUE(StepUntil([&] { return !facebook_->state().shares.empty(); }));
    EXPECT_EQ(facebook_->state().loginDialogs, 0);
    // The device has no Facebook application, so the share dialog is the web form.
    EXPECT_EQ(facebook_->state().shares, std::vector<std::string>{"web https://games.quorin.example/share/facebook.html"});
    EXPECT_EQ(facebook_->state().activations, 1);
}

TEST_F(FacebookTest, AppEventsWaitForTheClientToStart) {
    // The test keeps its own reference because it has to ask this object about its state and flush
    // it later.
    auto events = std::make_shared<sandbox::SandboxFacebookAppEvents>();
    engine::FacebookAppEvents::Install(events);
    Boot();
    // Takes the place of the client used so far. The new one is given the same events object that
    // was installed above, so starting the client is what can start the app events.
    facebook_ = std::make_shared<sandbox::SandboxFacebook>(facebookBehaviour_, events);
    engine::FacebookClient::Install(facebook_);
    // Logged before the client has started. The count of one at the end shows that this event left
    // no record.
    Facebook().LogEvent("Menu_Page");
    EXPECT_FALSE(events->IsInitialized());
    Facebook().Initialize();
    ASSERT_TRUE(StepUntil([&] { return Facebook().isInitialized; }));
    Facebook().LogEvent("Level_Completed", 4);
    // The log is read back from a file, so events still held in memory have to be written out
    // first.
    events->Flush();
    const auto log = sandbox::ServiceEventLog::Read(sandbox::ServiceEventLog::PathIn(engine::Application::persistentDataPath()));
    int appEvents = 0;
    // The file can hold lines from other services. A line counts only if it has a backend field
    // and that field names this events object; the null check comes first because find gives a
    // null pointer for a missing key.
    for (const auto& line : log)
        if (line.find("backend") && line.find("backend")->asString() == events->backendName()) {
            ++appEvents;
            EXPECT_EQ(line.find("event")->asString(), "Level_Completed");
        }
    EXPECT_EQ(appEvents, 1);
    // The installation is static and would last beyond this test, so it is taken back here.
    engine::FacebookAppEvents::Install(nullptr);
}

TEST_F(FacebookTest, ATokenTheGraphSideNeverIssuedGetsGraphsOwnErrorAndNothingIsTaken) {
    Boot();
    Listen();
    // The client now holds a token and counts as signed in, but the Graph side does not know it.
    // The refusal therefore comes from the requests and not from the login.
    facebook_->SetAccessTokenForTesting("forged-token");
    Facebook().userName = "kept";
    Facebook().Login(SignIn::NONE);  // a session exists: no dialog, completion at once
    Facebook().LoadName();
    // One event belongs to Login and the other to the direct LoadName call. A refused name request
    // still completes, so nobody waiting for the sign-in is left hanging.
    ASSERT_TRUE(StepUntil([&] { return authenticated_.size() == 2; }));
    Settle();
    EXPECT_EQ(Facebook().userName, "");  // an answer without a name leaves it empty, and completes
    EXPECT_FALSE(Facebook().PlayerProfilePic);
    EXPECT_TRUE(engine::LogBook::Contains("Invalid OAuth access token"));
    bool answered = false;
    // Asks Graph directly to see the error body itself. A failed ASSERT inside the callback leaves
    // only the callback, so answered stays false and the wait below fails the test as well.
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
    // Each row is passed straight to the callback as an error text and a raw body, with no HTTP
    // involved. Whatever cannot be read as a name gives an empty string, and a name that is too
    // long is cut to kMaxNameBytes instead of being refused.
    const Case names[] = {
        {"not JSON", "", "<html>502 Bad Gateway</html>", ""},
        {"no name", "", R"({"id":"1000001"})", ""},
        {"name of another type", "", R"({"name":{"first":"Sam"}})", ""},
        {"huge name", "", "{\"name\":\"" + std::string(100000, 'x') + "\"}", std::string(kMaxNameBytes, 'x')},
        {"a name", "", R"({"name":"Sam \u00e9 Rider"})", "Sam \xc3\xa9 Rider"},
        {"transport error", "Could not connect to server", "", ""},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        // A value that no row expects, so a callback that returned early without writing the name
        // would fail the row.
        Facebook().userName = "before";
        Facebook().NameCallBack({c.error, c.raw});
        EXPECT_EQ(Facebook().userName, c.userName);
    }
    // An address that is not a web address is refused with a log line. A missing address or broken
    // JSON, checked next, also gives an empty string, so callers have one value to test for.
    EXPECT_EQ(graph::PictureUrl(R"({"data":{"url":"file:///etc/passwd"}})"), "");
    EXPECT_TRUE(engine::LogBook::Contains("refusing the picture address"));
    EXPECT_EQ(graph::PictureUrl(R"({"data":{}})"), "");
    EXPECT_EQ(graph::PictureUrl("[1,2"), "");
    EXPECT_EQ(graph::PictureUrl(R"({"data":{"url":"https://cdn.example/p.png"}})"), "https://cdn.example/p.png");

    // A data field of the wrong type and a text that is not JSON both read as an empty list.
    EXPECT_TRUE(FacebookFriends::FromJson("{\"data\": 7}").data.empty());
    EXPECT_TRUE(FacebookFriends::FromJson("nope").data.empty());
    std::string many = "{\"data\":[";
    // The comma goes before each entry except the first (i is 0), which keeps the JSON valid. The
    // 1500 entries must stay above graph::kMaxEntries, or the cap would not be reached.
    for (int i = 0; i < 1500; ++i) many += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) + "\",\"name\":\"n\"}";
    EXPECT_EQ(FacebookFriends::FromJson(many + "]}").data.size(), graph::kMaxEntries);
    // Two entries, of which one survives. The bare number 3 is not an object and is skipped. The
    // object is kept, but its id is the number 5 where a string is expected, so the id becomes
    // empty while the message is still read.
    const AppRequests odd = AppRequests::FromJson(R"({"data":[{"id":5,"from":"x","message":"hi"},3]})");
    ASSERT_EQ(odd.data.size(), 1u);
    EXPECT_EQ(odd.data[0].id, "");
    EXPECT_EQ(odd.data[0].message, "hi");
    // An id becomes part of a Graph path, so a slash, a question mark, a space or an empty text
    // could turn it into a different request. The underscore has to be allowed, because request
    // ids contain one.
    for (const char* id : {"../oauth/access_token", "me?fields=name", "", "12 34"}) EXPECT_FALSE(graph::IsObjectId(id)) << id;
    EXPECT_TRUE(graph::IsObjectId("5550001_1000001"));
}

TEST_F(FacebookTest, APictureThatIsNotAPictureIsDroppedAndLogged) {
    Boot();
    bool delivered = false;
    // On failure the callback is not run at all, not even with an empty picture. A caller must not
    // count on being called back; the log is where the failure shows.
    Facebook().DownloadPicture(server_->baseUrl() + "/online.txt", [&](auto) { delivered = true; });
    Settle(60);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(Facebook().PlayerProfilePic);
    EXPECT_TRUE(engine::LogBook::Contains("gave no picture"));
}

}  // namespace
}  // namespace social_test

namespace social_test {
namespace {

// What the reward dispatcher hears of shares.
class ShareRecorder : public RewardDispatcher {
public:
    std::vector<std::int32_t> shares;
    void OnRewardedVideoShown(RewardType_Quorin) override {}
    void MainThreadOnRewardedFinished() override {}
    void OnRewardVideoMiddleClosed() override {}
    void OnNoRewardedVideoAdsFound() override {}
    void RestorePurchases(int) override {}
    void OnSignInEvent(bool) override {}
    // The one override that records anything. It keeps the purpose as a number, in order of
    // arrival, while the others do nothing.
    void OnFacebookShare(std::int32_t signIn) override { shares.push_back(signIn); }
};

TEST_F(FacebookTest, OnlyAShareThatWentThroughReachesTheRewardDispatcher) {
    struct Case {
        const char* share;
        std::size_t calls;
        std::vector<std::string> toasts;
    };
    // A cancelled and a failed share look the same to the dispatcher, with no call at all. They
    // differ for the player: only the failure shows a toast.
    const Case cases[] = {
        {"success", 1, {}},
        {"cancel", 0, {}},
        {"fail", 0, {"The link could not be shared"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        facebookBehaviour_.loggedIn = true;
        facebookBehaviour_.share = c.share;
        Boot();
        engine::GameObject* services = engine::GameObject::Find("PluginManager");
        auto* recorder = services->AddComponent<ShareRecorder>();
        // Puts the recorder where the share code looks for its dispatcher. This is done again in
        // each row, after Boot, with a recorder that starts empty.
        RewardDispatcher::Instance = recorder;
        services->AddComponent<ServerDataHandler>();
        ::BaseData base;
        base.Share.FacebookShare = "https://games.quorin.example/share/facebook.html";
        ServerDataHandler::Instance->BaseData = base;
        Facebook().Initialize();
        ASSERT_TRUE(StepUntil([&] { return facebook_->IsLoggedIn() && Facebook().isInitialized; }));
        Facebook().Login(SignIn::SHAREPOPUP);
        // The client notes a share whatever its outcome, so this wait also ends for the cancelled
        // and failed rows. The settling after it gives the result time to travel to the
        // dispatcher.
        ASSERT_TRUE(StepUntil([&] { return !facebook_->state().shares.empty(); }));
        Settle(10);
        EXPECT_EQ(recorder->shares.size(), c.calls);
        // Calling front on an empty vector is undefined, and two of the rows expect it to be
        // empty.
        if (c.calls) {
            EXPECT_EQ(recorder->shares.front(), static_cast<std::int32_t>(SignIn::SHAREPOPUP));
        }
        EXPECT_EQ(Toasts(), c.toasts);
        native_->ClearEvents();
    }
}

TEST_F(FacebookTest, EveryNameFromGraphOrTwitterFollowsOneRule) {
    struct Case {
        const char* name;
        std::string raw, kept;
    };
    // The NUL row gives the length 9 (three letters, the NUL, five letters) because a plain
    // literal would end at "Sam". Spaces and letters outside ASCII are kept; controls are removed
    // without putting a space in their place, so "Sam\r\nRider" closes up to "SamRider".
    const Case cases[] = {
        {"plain", "Sam Rider", "Sam Rider"},
        {"line breaks and tabs", "Sam\r\nRider\t", "SamRider"},
        {"a NUL inside", std::string("Sam\0Rider", 9), "SamRider"},
        {"DEL and C1 controls", "Sam\x7f\xc2\x85Rider", "SamRider"},
        {"letters beyond ASCII stay", "Jos\xc3\xa9 \xe6\x97\xa5", "Jos\xc3\xa9 \xe6\x97\xa5"},
        {"a million characters", std::string(1000000, 'x'), std::string(kMaxNameBytes, 'x')},
        // Cut at a character boundary: 255 bytes, then a two-byte letter that would cross the cap.
        {"the cap inside a letter", std::string(255, 'x') + "\xc3\xa9", std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SocialName(c.raw), c.kept);
        // The player's own name, a friend's row and a request's sender read the same.
        Boot();
        // Built as a JSON value and then dumped, so that quotes and control characters are escaped
        // properly and reach the reader as the same name after parsing.
        engine::JsonValue me = engine::JsonValue::MakeObject();
        me.set("name", c.raw);
        Facebook().NameCallBack({"", me.Dump()});
        EXPECT_EQ(Facebook().userName, c.kept);
        engine::JsonValue user = engine::JsonValue::MakeObject();
        user.set("id", "1000002");
        user.set("name", c.raw);
        engine::JsonValue list = engine::JsonValue::MakeArray();
        list.push_back(user);
        engine::JsonValue answer = engine::JsonValue::MakeObject();
        answer.set("data", list);
        const FacebookFriends friends = FacebookFriends::FromJson(answer.Dump());
        ASSERT_EQ(friends.data.size(), 1u);
        EXPECT_EQ(friends.data[0].name, c.kept);
        // Twitter's account name.
        TwitterHandler::Instance->LoginCompleteWithCompose({c.raw});
        EXPECT_EQ(TwitterHandler::Instance->GetName(), c.kept);
    }
    // Not UTF-8, so only a raw name can hold it: a C1 control whose two bytes a removed one parted.
    EXPECT_EQ(SocialName("Sam\xc2\x01\x85Rider"), "SamRider");
}

TEST_F(FacebookTest, PictureHostsOnThisMachineOrTheLocalNetworkAreRefused) {
    // The check itself, without a connection: numeric hosts, and names that resolve to such
    // addresses without asking a name server.
    struct Case {
        const char* host;
        const char* kind;  // "": public
    };
    const Case cases[] = {
        {"127.0.0.1", "a loopback address"},
        {"127.8.9.10", "a loopback address"},
        {"::1", "a loopback address"},
        {"[::1]", "a loopback address"},
        {"::ffff:127.0.0.1", "a loopback address"},
        {"10.20.30.40", "a private address"},
        {"172.16.0.1", "a private address"},
        {"172.31.255.254", "a private address"},
        {"192.168.1.1", "a private address"},
        {"fd12:3456::1", "a private address"},
        {"169.254.169.254", "a link-local address"},
        {"fe80::1", "a link-local address"},
        {"0.0.0.0", "an unspecified address"},
        {"::", "an unspecified address"},
        {"localhost", "a loopback address"},
        {"2130706433", "a loopback address"},  // 127.0.0.1 written as one number
        {"0x7f.1", "a loopback address"},
        {"10.1", "a private address"},  // 10.0.0.1
        {"0", "an unspecified address"},
        {"8.8.8.8", ""},
        {"172.32.0.1", ""},
        {"192.169.0.1", ""},
        {"2001:db8::1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string why = engine::NonPublicHost(c.host);
        if (*c.kind) {
            // Tests that the reason starts with the kind, since the resolved address may follow it
            // in brackets. A public host gives an empty reason instead.
            EXPECT_EQ(why.rfind(c.kind, 0), 0u) << why;
        } else {
            EXPECT_EQ(why, "");
        }
    }

    // Through the Graph stand-in, whose picture addresses are on this machine: under the Graph
    // side's own picture address they load; with that trust taken away, the same addresses and
    // another loopback port are refused before any connection.
    facebookBehaviour_.loggedIn = true;
    Boot();
    Facebook().Initialize();
    ASSERT_TRUE(StepUntil([&] { return facebook_->IsLoggedIn(); }));
    Facebook().LoadProfilePicture();
    ASSERT_TRUE(StepUntil([&] { return Facebook().PlayerProfilePic != nullptr; }));
    EXPECT_EQ(server_->CountRequests("/graph/pictures/1000001.png"), 1);

    // Cleared so that the last checks cannot see the picture from the trusted load.
    Facebook().PlayerProfilePic.reset();
    Facebook().graphPictureRoot = "";
    engine::LogBook::Clear();
    Facebook().LoadProfilePicture();
    ASSERT_TRUE(StepUntil([&] { return engine::LogBook::Contains("gave no picture"); }));
    EXPECT_TRUE(engine::LogBook::Contains("Refused to connect to 127.0.0.1: it is a loopback address (127.0.0.1)"));
    bool delivered = false;
    const std::string port = server_->baseUrl().substr(server_->baseUrl().rfind(':'));
    // The same picture by host name instead of number, so the refusal has to look at what the name
    // resolves to.
    Facebook().DownloadPicture("http://localhost" + port + "/graph/pictures/1000001.png", [&](auto) { delivered = true; });
    ASSERT_TRUE(StepUntil([&] { return engine::LogBook::Contains("Refused to connect to localhost"); }));
    Settle(10);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(Facebook().PlayerProfilePic);
    EXPECT_EQ(server_->CountRequests("/graph/pictures/1000001.png"), 1);  // still only the trusted one
}

}  // namespace
}  // namespace social_test
