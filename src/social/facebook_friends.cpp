/*
 * Runs the friends screen from sign-in to picture rows. A sign-in outcome reaches
 * FacebookRequestFriendsHandler through the listener lists of FacebookHandler_Quorin, or directly
 * from Start when a session exists; success asks for both the game requests and the friends. The
 * parsed friends go out through the static OnFacebookFriendsLoaded list, where
 * FacebookFriendsHandler makes rows of them, and a row's UserItem then fetches its own picture.
 * Callbacks that touch a component hold a Ref and test it first, so an answer that comes after the
 * component is gone changes nothing.
 */
#include "social/facebook_friends.h"

#include "platform/log.h"
#include "platform/web.h"
#include "services/plugin_manager.h"
#include "social/graph_picture.h"
#include "social/login_handler.h"

namespace {

engine::FacebookClient* Client() { return engine::FacebookClient::Installed(); }

}  // namespace

// ---------------------------------------------------------------- FacebookRequestFriendsHandler

void FacebookRequestFriendsHandler::Awake() { Instance = this; }

void FacebookRequestFriendsHandler::Start() {
    const bool signedInWithFacebook =
        LoginHandler::isAuthenticated() &&
        LoginHandler::getAuthenticatedType() == static_cast<std::int32_t>(LoginHandler::LoginType::FACEBOOK);
    if (!signedInWithFacebook) {
        if (m_FacebookLoginButton) m_FacebookLoginButton->SetActive(true);
        return;
    }
    // Signed in through the login scene: the screen is as after a sign-in here. Should the client
    // no longer hold that session, the record is stale and the player can sign in again.
    engine::FacebookClient* client = Client();
    if (client && client->IsLoggedIn()) OnAuthenticated(FacebookHandler_Quorin::SignIn::NONE);
    else if (m_FacebookLoginButton) m_FacebookLoginButton->SetActive(true);
}

// The returned handles are kept because OnDisable needs them to remove exactly these two
// listeners; while disabled the screen does not react to sign-ins.
void FacebookRequestFriendsHandler::OnEnable() {
    engine::Ref<FacebookRequestFriendsHandler> self(this);
    authenticated_ = FacebookHandler_Quorin::FacebookAuthenticated.Add([self](FacebookHandler_Quorin::SignIn s) {
        if (self) self->OnAuthenticated(s);
    });
    failed_ = FacebookHandler_Quorin::FacebookAuthenticateFailed.Add([self](FacebookHandler_Quorin::SignIn s) {
        if (self) self->OnAuthenticateFailed(s);
    });
}

void FacebookRequestFriendsHandler::OnDisable() {
    FacebookHandler_Quorin::FacebookAuthenticated.Remove(authenticated_);
    FacebookHandler_Quorin::FacebookAuthenticateFailed.Remove(failed_);
}

// The NONE purpose matters: it is the one whose outcome goes to the two lists OnEnable listens on.
// Another purpose would leave this screen without an answer.
void FacebookRequestFriendsHandler::LoginButton() {
    if (FacebookHandler_Quorin::Instance) FacebookHandler_Quorin::Instance->Login(FacebookHandler_Quorin::SignIn::NONE);
}

void FacebookRequestFriendsHandler::OnAuthenticated(FacebookHandler_Quorin::SignIn) {
    if (m_FacebookLoginButton) m_FacebookLoginButton->SetActive(false);
    if (m_FacebookRequestButton) m_FacebookRequestButton->SetActive(true);
    GetAllAppRequests();
    GetAllGameUsingFriends();
}

void FacebookRequestFriendsHandler::OnAuthenticateFailed(FacebookHandler_Quorin::SignIn) {}

void FacebookRequestFriendsHandler::GetAllAppRequests() {
    engine::FacebookClient* client = Client();
    if (!client) return;
    engine::Ref<FacebookRequestFriendsHandler> self(this);
    client->API("/me/apprequests", engine::FacebookClient::HttpMethod::GET,
                [self](const engine::FacebookClient::GraphResult& result) {
                    if (!self) return;
                    if (!result.error.empty()) engine::Debug::LogError("Facebook app requests: " + result.error.substr(0, 300));
                    // A failed request is parsed as empty text, which gives an empty list without
                    // a second log entry, so an earlier list does not outlive a failure.
                    self->AppRequests = ::AppRequests::FromJson(result.error.empty() ? result.rawResult : "");
                });
}

void FacebookRequestFriendsHandler::GetAllGameUsingFriends() {
    engine::FacebookClient* client = Client();
    if (!client) return;
    engine::Ref<FacebookRequestFriendsHandler> self(this);
    client->API("/me/friends/", engine::FacebookClient::HttpMethod::GET,
                [self](const engine::FacebookClient::GraphResult& result) {
                    if (!self) return;
                    if (!result.error.empty()) engine::Debug::LogError("Facebook friends: " + result.error.substr(0, 300));
                    self->FacebookFriends = ::FacebookFriends::FromJson(result.error.empty() ? result.rawResult : "");
                    // Listeners are called after a failure too, with an empty list, for which
                    // FacebookFriendsHandler adds no rows.
                    OnFacebookFriendsLoaded.Invoke(self->FacebookFriends);
                });
}

void FacebookRequestFriendsHandler::SendGameRequestToFriends() {
    if (engine::FacebookClient* client = Client())
        client->AppRequest(kRequestMessage, {}, "", "", [](const engine::FacebookClient::AppRequestResult&) {});
}

void FacebookRequestFriendsHandler::DeleteRequest(const std::string& id) {
    engine::FacebookClient* client = Client();
    if (!client) return;
    // The id is the whole Graph path of the DELETE, so it must be a bare object id: "123_456"
    // passes, while "" or "123/likes" is logged and nothing is sent.
    if (!graph::IsObjectId(id)) {
        engine::Debug::LogError("Facebook: \"" + id.substr(0, 80) + "\" is not a request id; nothing is deleted");
        return;
    }
    client->API(id, engine::FacebookClient::HttpMethod::DELETE, [](const engine::FacebookClient::GraphResult&) {});
}

// ---------------------------------------------------------------- UserItem

std::string UserItem::PictureRequest(const std::string& userID) {
    // For the id 42 this gives /42/picture?g&width=128&height=128&redirect=false. With
    // redirect=false Graph answers with JSON that holds the picture's address instead of the image
    // itself, and graph::PictureUrl reads that. The id goes in unescaped, so it has to pass
    // graph::IsObjectId first.
    return "/" + userID + "/picture?g&width=128&height=128&redirect=false";
}

void UserItem::LoadProfilePicture() {
    engine::FacebookClient* client = Client();
    if (!client) return;
    if (!graph::IsObjectId(userID)) {
        engine::Debug::LogError("Facebook: \"" + userID.substr(0, 80) + "\" is not a user id; the row gets no picture");
        return;
    }
    graph::RequestPicture(*client, PictureRequest(userID), *this);
}

void UserItem::DownloadPicture(const std::string& url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback) {
    StartCoroutine(Download(url, std::move(callback)));
}

// Both parameters are taken by value because the coroutine can go on after DownloadPicture has
// returned, when a reference to the caller's url could be dangling.
engine::Coroutine UserItem::Download(std::string url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback) {
    auto request = graph::PictureDownload(
        url, pictureTimeOut, PluginManager::Instance ? PluginManager::Instance->pictureMaxBytes : 0,
        FacebookHandler_Quorin::Instance ? FacebookHandler_Quorin::Instance->graphPictureRoot : std::string());
    co_await request->Send();
    if (!request->succeeded() || !request->texture()) {
        engine::Debug::LogWarning("Facebook picture of " + userID + ": none (" + request->error() + ")");
        co_return;
    }
    callback(request->texture());
}

void UserItem::MyPictureCallback(std::shared_ptr<engine::Texture2D> texture) {
    if (!texture) return;
    // The pointer is copied here before the next line moves it away; the other order would store
    // null.
    PlayerProfilePic = texture;
    if (ProfilePicture) ProfilePicture->sprite = LoginHandler::ConvertToSprite(std::move(texture));
}

// ---------------------------------------------------------------- FacebookFriendsHandler

void FacebookFriendsHandler::Awake() { Instance = this; }

void FacebookFriendsHandler::OnEnable() {
    engine::Ref<FacebookFriendsHandler> self(this);
    listener_ = FacebookRequestFriendsHandler::OnFacebookFriendsLoaded.Add([self](const ::FacebookFriends& friends) {
        if (self) self->OnFacebookFriendsLoaded(friends);
    });
}

void FacebookFriendsHandler::OnDisable() { FacebookRequestFriendsHandler::OnFacebookFriendsLoaded.Remove(listener_); }

void FacebookFriendsHandler::OnFacebookFriendsLoaded(const ::FacebookFriends& facebookFriends) {
    if (!Content || !rowTemplate.build) return;
    for (const User& user : facebookFriends.data) {
        // Rows are placed by a running count: with a rowHeight of 140 the first three lie 0, 140
        // and 280 below Content's position. The count goes on over later calls, so their rows
        // continue underneath.
        const engine::Vector3 at =
            Content->transform()->position() + engine::Vector3{0, -rowHeight * static_cast<float>(rows_), 0};
        engine::GameObject* row = engine::GameObject::Instantiate(rowTemplate, at, engine::Quaternion{}, Content->transform());
        row->transform()->SetLocalScale(engine::Vector3::one());
        // Counted before the UserItem test, so a row without that component still keeps its slot
        // and the next one does not overlap it.
        ++rows_;
        auto* item = row->GetComponent<UserItem>();
        if (!item) continue;
        if (item->Name) item->Name->text = user.name;
        // The id must be set before LoadProfilePicture, which checks it and builds the request
        // from it.
        item->userID = user.id;
        item->LoadProfilePicture();
    }
}
