/*
 * Builds the login screen and the friends screen as trees of nodes under a canvas, and wires their
 * buttons to the component that runs each screen. The panel and its component come first, because
 * the buttons bind to that component and some of the later nodes are stored in its fields. The
 * friend list gets a row builder to call later; no row is made while the scene is built.
 */
#include "content/scenes/social_scenes.h"

#include "content/scenes/level_pieces.h"
#include "content/scenes/startup_scene.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "progress/scene_names.h"
#include "social/facebook_friends.h"
#include "social/login_handler.h"

using engine::GameObject;
using engine::Ref;
using engine::Transform;

namespace content {
namespace {

using level::Node;
using level::UIButton;
using level::ValueText;

// A button's own caption.
void Caption(GameObject* button, const std::string& text) { button->AddComponent<engine::Text>()->text = text; }

// A tick box with its caption.
engine::Toggle* CheckBox(const std::string& name, Transform* parent, engine::Vector3 at, const std::string& caption) {
    GameObject* box = Node(name, parent, at);
    box->AddComponent<engine::Image>()->sprite = engine::Sprite::Named("CheckBox");
    auto* toggle = box->AddComponent<engine::Toggle>();
    // The button and the toggle share one object. The click goes through a Ref that is tested
    // first, so it does nothing once the Ref reads as empty.
    box->AddComponent<engine::Button>()->onClick.AddListener([t = Ref<engine::Toggle>(toggle)] {
        if (t) t->Press();
    });
    // Positions are given in canvas terms, not relative to the parent, so the offset is added to
    // the box's own position: a box at x 420 has its caption at x 640.
    ValueText(name + "Caption", box->transform(), at + engine::Vector3{220, 0, 0}, caption);
    return toggle;
}

// One row of the friend list: picture on the left, name beside it.
void BuildFriendRow(GameObject& row) {
    // Both offsets start from where the row stands when this runs, so a row must have its place
    // before it is built.
    row.SetName("UserItem");
    auto* item = row.AddComponent<UserItem>();
    GameObject* picture = Node("ProfilePicture", row.transform(), row.transform()->position() + engine::Vector3{-240, 0, 0});
    item->ProfilePicture = picture->AddComponent<engine::Image>();
    item->Name = ValueText("Name", row.transform(), row.transform()->position() + engine::Vector3{40, 0, 0});
}

}  // namespace

void BuildLoginScene() {
    const Settings& settings = GameSettings();
    Transform* canvas = Node("Canvas", nullptr)->transform();
    GameObject* panel = Node("LoginPanel", canvas, {640, 360, 0});
    auto* calls = panel->AddComponent<LoginSceneCalls>();
    calls->privacyPolicyURL = settings.String("Pages.LoginPrivacyPolicy");
    calls->userAgreementURL = settings.String("Pages.LoginUserAgreements");
    ValueText("Title", panel->transform(), {640, 600, 0}, "Sign in to save your stunts");
    calls->privacyPolicyCheckbox =
        CheckBox("PrivacyPolicyToggle", panel->transform(), {420, 300, 0}, "I agree to the Privacy Policy");
    calls->userAgreementCheckbox =
        CheckBox("UserAgreementToggle", panel->transform(), {420, 240, 0}, "I agree to the User Agreement");
    Caption(UIButton("PrivacyPolicyButton", panel->transform(), {900, 300, 0}, calls, &LoginSceneCalls::PrivacyPolicy), "READ");
    Caption(UIButton("UserAgreementButton", panel->transform(), {900, 240, 0}, calls, &LoginSceneCalls::UserAgreements), "READ");
    Caption(UIButton("GuestButton", panel->transform(), {400, 440, 0}, calls, &LoginSceneCalls::Guest), "GUEST");
    Caption(UIButton("FacebookButton", panel->transform(), {640, 440, 0}, calls, &LoginSceneCalls::Facebook), "FACEBOOK");
    Caption(UIButton("TwitterButton", panel->transform(), {880, 440, 0}, calls, &LoginSceneCalls::Twitter), "TWITTER");
    // A black sheet at 70 percent opacity, built inactive on the canvas rather than inside the
    // panel, and handed to the component through its Loading field.
    GameObject* loading = Node("Loading", canvas, {640, 360, 0}, false);
    loading->AddComponent<engine::Image>()->color = {0, 0, 0, 0.7f};
    calls->Loading = loading;
}

void BuildFacebookRequestScene() {
    Transform* canvas = Node("Canvas", nullptr)->transform();
    GameObject* screen = Node("FacebookRequestPanel", canvas, {640, 360, 0});
    auto* handler = screen->AddComponent<FacebookRequestFriendsHandler>();
    // UIButton returns the new button object; the handler keeps it, and the caption below is set
    // through that field.
    handler->m_FacebookLoginButton =
        UIButton("FacebookLoginButton", screen->transform(), {640, 640, 0}, handler, &FacebookRequestFriendsHandler::LoginButton);
    Caption(handler->m_FacebookLoginButton.get(), "LOG IN");
    handler->m_FacebookRequestButton = UIButton("FacebookRequestButton", screen->transform(), {1100, 640, 0}, handler,
                                                &FacebookRequestFriendsHandler::SendGameRequestToFriends);
    Caption(handler->m_FacebookRequestButton.get(), "INVITE");
    // The screen opens with LOG IN shown and INVITE hidden.
    handler->m_FacebookRequestButton->SetActive(false);
    // A plain callable is enough here, since going back to the menu needs nothing from the
    // handler.
    Caption(UIButton("BackButton", screen->transform(), {80, 640, 0}, [] { engine::SceneManager::LoadScene(scenes::kMenu); }),
            "BACK");

    GameObject* list = Node("FriendList", canvas, {640, 300, 0});
    auto* friends = list->AddComponent<FacebookFriendsHandler>();
    friends->ScrollView = Node("ScrollView", list->transform(), {640, 300, 0});
    friends->Content = Node("Content", friends->ScrollView->transform(), {640, 560, 0});
    // The row builder is passed, not called, so Content starts without rows.
    friends->rowTemplate = engine::Prefab{"UserItem", BuildFriendRow};
}

}  // namespace content
