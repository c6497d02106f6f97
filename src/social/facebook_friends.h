#pragma once
// The friends screen (scene "FacebookRequestScene"): sign in with Facebook, list the friends
// who also play with their profile pictures, read the game requests received, invite friends
// with a game request, delete a request.
//
// FacebookRequestFriendsHandler drives the screen and its Graph requests, FacebookFriendsHandler
// fills the scrolling list, UserItem is one row of it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/facebook.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/ui.h"
#include "social/facebook_handler.h"
#include "social/graph_records.h"
#include "social/listener_list.h"

class FacebookRequestFriendsHandler : public engine::Component {
public:
    inline static engine::Ref<FacebookRequestFriendsHandler> Instance;
    inline static ListenerList<const ::FacebookFriends&> OnFacebookFriendsLoaded;

    static constexpr const char* kRequestMessage = "Come play this great game!";

    engine::Ref<engine::GameObject> m_FacebookLoginButton;
    engine::Ref<engine::GameObject> m_FacebookRequestButton;
    ::AppRequests AppRequests;
    ::FacebookFriends FacebookFriends;

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    void LoginButton();
    void OnAuthenticated(FacebookHandler_Quorin::SignIn signIn);
    void OnAuthenticateFailed(FacebookHandler_Quorin::SignIn signIn);
    void GetAllAppRequests();
    void GetAllGameUsingFriends();
    void SendGameRequestToFriends();
    void DeleteRequest(const std::string& id);

private:
    std::uint64_t authenticated_ = 0, failed_ = 0;
};

class UserItem : public engine::Component {
public:
    // "/<id>/picture?..." : the request for a row's picture address.
    static std::string PictureRequest(const std::string& userID);

    engine::Ref<engine::Text> Name;
    engine::Ref<engine::Image> ProfilePicture;
    std::string userID;
    std::shared_ptr<engine::Texture2D> PlayerProfilePic;
    float pictureTimeOut = 15;  // seconds for the download

    void LoadProfilePicture();
    static std::string DeserializePictureUrl(const std::string& result) { return graph::PictureUrl(result); }
    void DownloadPicture(const std::string& url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback);
    void MyPictureCallback(std::shared_ptr<engine::Texture2D> texture);

private:
    engine::Coroutine Download(std::string url, std::function<void(std::shared_ptr<engine::Texture2D>)> callback);
};

class FacebookFriendsHandler : public engine::Component {
public:
    inline static engine::Ref<FacebookFriendsHandler> Instance;

    engine::Ref<engine::GameObject> ScrollView;
    engine::Ref<engine::GameObject> Content;  // the rows' parent
    engine::Prefab rowTemplate;               // builds a row with a UserItem
    float rowHeight = 140;                    // layout: rows go down from the top of Content

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnFacebookFriendsLoaded(const ::FacebookFriends& facebookFriends);
    [[nodiscard]] int rowCount() const { return rows_; }

private:
    std::uint64_t listener_ = 0;
    int rows_ = 0;
};
