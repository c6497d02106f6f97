// The friends screen: its sign-in button, the rows of friends who play with their pictures,
// received requests, sending and deleting a request, all against the loopback Graph stand-in.
#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "social/facebook_friends.h"
#include "social_fixture.h"

namespace social_test {
namespace {

// The helpers look the scene up afresh on each call, so they stay valid after a scene is loaded
// again. A row pointer taken from Rows should not be kept across such a load.
class FriendsTest : public SocialTest {
protected:
    static FacebookRequestFriendsHandler& Screen() { return *FacebookRequestFriendsHandler::Instance; }
    static std::vector<UserItem*> Rows() {
        return FacebookFriendsHandler::Instance->Content->GetComponentsInChildren<UserItem>(true);
    }
    static bool Shown(const char* name) {
        engine::GameObject* o = engine::GameObject::Find(name);
        // An object that cannot be found counts as not shown, the same as an inactive one.
        return o && o->activeInHierarchy();
    }
    bool AllPictures() {
        for (UserItem* row : Rows())
            if (!row->PlayerProfilePic) return false;
        // With no rows the loop finds nothing missing, so an empty list must be turned down here;
        // otherwise a wait could end before the friends have arrived.
        return !Rows().empty();
    }
};

TEST_F(FriendsTest, SigningInListsTheFriendsWhoPlayInOrderEachWithItsPicture) {
    Boot();
    Load("FacebookRequestScene");
    EXPECT_TRUE(Shown("FacebookLoginButton"));
    EXPECT_FALSE(Shown("FacebookRequestButton"));
    ASSERT_TRUE(engine::UI::PressButton("FacebookLoginButton"));
    // Rows appear first and their pictures follow one by one, so the wait asks for both before
    // anything is read from them.
    ASSERT_TRUE(StepUntil([&] { return Rows().size() == 3 && AllPictures(); }));
    EXPECT_FALSE(Shown("FacebookLoginButton"));
    EXPECT_TRUE(Shown("FacebookRequestButton"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1000002", "Alex Ramp"}, {"1000003", "Jo Drift"}, {"1000004", "Kim Loop"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Rows()[i]->userID, expected[i].first);
        EXPECT_EQ(Rows()[i]->Name->text, expected[i].second);
        ASSERT_TRUE(Rows()[i]->ProfilePicture->sprite);
        EXPECT_EQ(Rows()[i]->ProfilePicture->sprite->rect.width, 128);
        // One picture request for each friend, counted by the id in the path.
        EXPECT_EQ(server_->CountRequests("/graph/" + expected[i].first + "/picture"), 1);
    }
    // The requests received, read into their records.
    ASSERT_TRUE(StepUntil([&] { return !Screen().AppRequests.data.empty(); }));
    // A reference into the screen's own list, so it must not be used after the sign-in below,
    // which may load the requests anew.
    const AppRequest& r = Screen().AppRequests.data.front();
    EXPECT_EQ(r.id, "5550001_1000001");
    EXPECT_EQ(r.from.name, "Alex Ramp");
    EXPECT_EQ(r.to.id, "1000001");
    EXPECT_EQ(r.application.name, "Stuntline");
    EXPECT_EQ(r.message, "Beat my jump on the big ramp!");

    // A second sign-in in the same visit appends the rows again.
    Facebook().Login(FacebookHandler_Quorin::SignIn::NONE);
    ASSERT_TRUE(StepUntil([&] { return Rows().size() == 6; }));
}

TEST_F(FriendsTest, AGameRequestGoesToTheFriendPickedAndAReceivedOneCanBeDeleted) {
    Boot();
    Load("FacebookRequestScene");
    ASSERT_TRUE(engine::UI::PressButton("FacebookLoginButton"));
    // The requests must have arrived before going on. If the list were still empty here, finding
    // it empty at the end would prove nothing about the deletion.
    ASSERT_TRUE(StepUntil([&] { return Shown("FacebookRequestButton") && !Screen().AppRequests.data.empty(); }));
    ASSERT_TRUE(engine::UI::PressButton("FacebookRequestButton"));
    ASSERT_TRUE(StepUntil([&] { return !facebook_->state().requestsSent.empty(); }));
    const std::string sent = facebook_->state().requestsSent.front();
    // Only the recipient and the message are compared, not what comes before them in the record.
    // The recipient, 1000002, is the first friend in the list.
    EXPECT_NE(sent.find(" to 1000002: Come play this great game!"), std::string::npos) << sent;

    Screen().DeleteRequest("5550001_1000001");
    Screen().DeleteRequest("../me/friends");  // not an id: refused before any request
    // Gives the deletion time to reach the server. A fetch sent too soon could still be answered
    // with the old list.
    Settle(30);
    Screen().GetAllAppRequests();
    ASSERT_TRUE(StepUntil([&] { return Screen().AppRequests.data.empty(); }));
    // The path with this id was asked for once, by the deletion itself; listing the requests does
    // not use it.
    EXPECT_EQ(server_->CountRequests("/graph/5550001_1000001"), 1);
    EXPECT_TRUE(engine::LogBook::Contains("is not a request id"));
}

TEST_F(FriendsTest, APlayerSignedInThroughTheLoginSceneSeesNoSignInButtonButTheirFriends) {
    Boot();
    Load("LoginScene");
    // Both boxes have to be ticked, because the login scene turns away every way in until they
    // are.
    for (const char* box : {"PrivacyPolicyToggle", "UserAgreementToggle"})
        engine::GameObject::Find(box)->GetComponent<engine::Toggle>()->Press();
    ASSERT_TRUE(engine::UI::PressButton("FacebookButton"));
    ASSERT_TRUE(StepUntil([] { return Active() == "Next"; }));
    Load("FacebookRequestScene");
    // Checked directly after loading, with no wait: the stored sign-in and the live session decide
    // at once whether the button is offered.
    EXPECT_FALSE(Shown("FacebookLoginButton"));
    ASSERT_TRUE(StepUntil([&] { return Rows().size() == 3 && AllPictures(); }));
    EXPECT_TRUE(Shown("FacebookRequestButton"));
    EXPECT_EQ(facebook_->state().loginDialogs, 1);  // the login scene's only

    // A record the client no longer holds a session for (signed out elsewhere): signing in again
    // is offered rather than a screen with nothing on it.
    facebook_->LogOut();
    Load("FacebookRequestScene");
    EXPECT_TRUE(Shown("FacebookLoginButton"));
    engine::PlayerPrefs::SetInt(PrefKeys::login_page_authetication_type, 2);  // Twitter
    Load("FacebookRequestScene");
    EXPECT_TRUE(Shown("FacebookLoginButton"));
}

TEST_F(FriendsTest, AFriendWithAnIdThatIsNotAnIdGetsARowButNoPictureRequest) {
    Boot();
    Load("FacebookRequestScene");
    FacebookFriends friends;
    // The name comes first and the id second in each record.
    friends.data = {{"Odd One", "../oauth/access_token"}, {"Alex Ramp", "1000002"}};
    // Raised by hand without a sign-in, so the only Graph requests in this test are those the rows
    // make. That is why the count below can be exactly one, for Alex Ramp's picture.
    FacebookRequestFriendsHandler::OnFacebookFriendsLoaded.Invoke(friends);
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(engine::LogBook::Contains("is not a user id"));
    EXPECT_EQ(facebook_->state().graphRequests, 1);
}

}  // namespace
}  // namespace social_test
