/*
 * Builds the first two scenes and supplies the settings that authored objects are filled from. The
 * start-up builder fetches the settings, then creates one service object carrying the hub, data,
 * advert, store and login components, and copies values from dotted settings keys into their
 * fields. A language object joins it unless one already exists. The base scene builds a hidden
 * full-screen advert and gives its panel and picture to the advert handler. Other scene builders
 * share GameSettings, whose first call installs the packaged file if nothing is installed yet.
 */
#include "content/scenes/startup_scene.h"
#include "content/scenes/store_catalogue.h"

#include "platform/log.h"
#include "platform/object.h"
#include "platform/ui.h"
#include "progress/game_data_handler.h"
#include "services/admob_handler.h"
#include "services/analytics_handler.h"
#include "services/applovin_handler.h"
#include "services/facebook_ads_handler.h"
#include "services/google_play_games_handler.h"
#include "services/internet_handler.h"
#include "services/ironsource_handler.h"
#include "services/local_notification_handler.h"
#include "services/main_thread.h"
#include "services/menu_ad_handler.h"
#include "services/plugin_manager.h"
#include "services/push_notification_handler.h"
#include "services/quorin_ad_handler.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "services/track_installs_handler.h"
#include "services/unity_ads_handler.h"
#include "services/vungle_handler.h"
#include "social/facebook_handler.h"
#include "social/language_handler.h"
#include "social/login_handler.h"
#include "social/text_reader.h"
#include "store/bridge_manager.h"

using engine::Button;
using engine::GameObject;
using engine::Image;
using engine::Ref;

namespace content {

// The folder is a macro fixed when the program is compiled, so pointing to a different content
// folder needs a rebuild.
std::string PackagedSettingsPath() { return std::string(STUNTLINE_CONTENT_DIR) + "/settings.json"; }

const Settings& GameSettings() {
    // Settings installed earlier win, and the packaged file is then not opened at all.
    if (const Settings* installed = Settings::Installed()) return *installed;
    std::string error;
    std::optional<Settings> packaged = Settings::LoadFile(PackagedSettingsPath(), &error);
    if (!packaged) {
        engine::Debug::LogError("The packaged settings cannot be used: " + error);
        // An empty set still gives something to install, so the dereference below has a value, and
        // later calls find it installed instead of loading the file and logging the error again.
        packaged = Settings::FromJson("{}");
    }
    // The local value is moved from here, so the returned reference must come from the installed
    // settings and not from this function's own variable.
    Settings::Install(std::move(*packaged));
    return *Settings::Installed();
}

// Reads otherGames as a list and the other fields as single strings; the finished struct goes to
// the hub in BuildServiceObject.
ReferenceDocumentSettings ReferenceDocuments(const Settings& s) {
    ReferenceDocumentSettings r;
    r.otherGames = s.Strings("ReferenceDocuments.otherGames");
    r.quorinAdImageURL = s.String("ReferenceDocuments.quorinAdImageURL");
    r.exitPageURL = s.String("ReferenceDocuments.exitPageURL");
    r.iconFolderURL = s.String("ReferenceDocuments.iconFolderURL");
    r.facebookShareURL = s.String("ReferenceDocuments.facebookShareURL");
    r.whatsAppShareURL = s.String("ReferenceDocuments.whatsAppShareURL");
    r.twitterShareURL = s.String("ReferenceDocuments.twitterShareURL");
    r.promoCode = s.String("ReferenceDocuments.promoCode");
    return r;
}

namespace {

// The six advert network handlers with the identifiers each network issued.
void BuildAdNetworkHandlers(GameObject* go, const Settings& s) {
    // Each handler's keys start with its class name, but they are plain strings: renaming a class
    // does not rename its keys, and a changed key must be changed in the settings file too.
    auto* unity = go->AddComponent<UnityAdsHandler_Quorin>();
    unity->AdID = s.String("UnityAdsHandler_Quorin.AdID");
    unity->testMode = s.Bool("UnityAdsHandler_Quorin.testMode");

    auto* admob = go->AddComponent<AdmobHandler_Quorin>();
    admob->appID = s.String("AdmobHandler_Quorin.appID");
    admob->InterstitialAdID = s.String("AdmobHandler_Quorin.InterstitialAdID");
    admob->rewardedVideoAdID = s.String("AdmobHandler_Quorin.rewardedVideoAdID");
    admob->BannerAdId = s.String("AdmobHandler_Quorin.BannerAdId");

    auto* vungle = go->AddComponent<VungleAdHandler_Quorin>();
    vungle->appID = s.String("VungleAdHandler_Quorin.appID");
    vungle->RewardedVideoPlacementID = s.String("VungleAdHandler_Quorin.RewardedVideoPlacementID");
    vungle->SkippableAdPlacementID = s.String("VungleAdHandler_Quorin.SkippableAdPlacementID");

    go->AddComponent<IronSourceHandler>()->App_ID = s.String("IronSourceHandler.App_ID");

    auto* audience = go->AddComponent<FacebookAdsHandler>();
    audience->interstitial_placement_id = s.String("FacebookAdsHandler.interstitial_placement_id");
    audience->rewarded_placement_id = s.String("FacebookAdsHandler.rewarded_placement_id");

    auto* applovin = go->AddComponent<AppLovinAdsHandler>();
    applovin->SDK_KEY = s.String("AppLovinAdsHandler.SDK_KEY");
    applovin->InterstitialZoneID = s.String("AppLovinAdsHandler.InterstitialZoneID");
    applovin->RewardedZoneID = s.String("AppLovinAdsHandler.RewardedZoneID");
}

void BuildServiceObject(const Settings& s) {
    // The helpers called further down receive this same object, so the advert and store components
    // end up beside the hub.
    GameObject* go = GameObject::Create("PluginManager");

    auto* hub = go->AddComponent<PluginManager>();
    hub->CommonDataURL = s.String("PluginManager.CommonDataURL");
    hub->BaseDataURL = s.String("PluginManager.BaseDataURL");
    hub->TimeServer = s.String("PluginManager.TimeServer");
    hub->isPotraitGame = s.Bool("PluginManager.isPotraitGame");
    hub->NextScene = s.String("PluginManager.NextScene");
    hub->LoginScene = s.String("PluginManager.LoginScene");
    // The field's own default is passed as the fallback, so a missing setting leaves the value the
    // component came with.
    hub->cloudSyncTimeLimit = s.Float("PluginManager.cloudSyncTimeLimit", hub->cloudSyncTimeLimit);
    hub->requestTimeOut = s.Float("PluginManager.requestTimeOut", hub->requestTimeOut);
    // Byte limits are read as float, which is exact for whole numbers up to 16,777,216; a larger
    // limit may be rounded to a nearby value. The cast drops any fraction, and the setting must
    // not be negative, since the result is unsigned.
    hub->documentMaxBytes =
        static_cast<std::uint64_t>(s.Float("PluginManager.documentMaxBytes", static_cast<float>(hub->documentMaxBytes)));
    hub->pictureMaxBytes =
        static_cast<std::uint64_t>(s.Float("PluginManager.pictureMaxBytes", static_cast<float>(hub->pictureMaxBytes)));
    hub->downloadTimeOut = s.Float("PluginManager.downloadTimeOut", hub->downloadTimeOut);
    hub->referenceDocuments = ReferenceDocuments(s);

    auto* loader = go->AddComponent<ServerDataHandler>();
    loader->CommomDataFileName = s.String("ServerDataHandler.CommomDataFileName");
    loader->BaseDataFileName = s.String("ServerDataHandler.BaseDataFileName");

    go->AddComponent<GameDataHandler>();
    go->AddComponent<QuorinLibHandler_Quorin>();
    go->AddComponent<InternetHandler>()->probeURL = s.String("InternetHandler.probeURL");
    go->AddComponent<MainThread>();
    go->AddComponent<LocalNotificationHandler_Quorin>()->notificationTexts = {
        "Your stunt car is waiting on the ramp!",
        "A new daily bonus is ready for you.",
        "The thief is back in town. Can you catch him?",
    };
    go->AddComponent<QuorinAdHandler_Quorin>();
    go->AddComponent<TrackInstallsHandler>()->TrackServer = s.String("TrackInstallsHandler.TrackServer");
    go->AddComponent<AnalyticsHandler_Quorin>();
    go->AddComponent<PushNotificationHandler_Quorin>()->PushAppID = s.String("PushNotificationHandler_Quorin.PushAppID");
    go->AddComponent<BridgeManager_Quorin>();
    BuildAdNetworkHandlers(go, s);
    AddStoreHandler(go, s);
    go->AddComponent<GooglePlayGamesHandler>();
    // The root is joined to "/pictures/" as it stands, so it should be set without a closing
    // slash, or the result has two in a row. Its key starts with FacebookClient, not with the name
    // of this component.
    go->AddComponent<FacebookHandler_Quorin>()->graphPictureRoot = s.String("FacebookClient.GraphRoot") + "/pictures/";
    go->AddComponent<TwitterHandler>();
    go->AddComponent<LoginHandler>();
}

}  // namespace

void BuildStartupScene() {
    const Settings& settings = GameSettings();
    BuildServiceObject(settings);
    // The interface language is chosen from the first start on; the menu reuses this object.
    if (!Localization::TextReader::Instance) {
        // The test above looks at TextReader only, yet it decides for both components, because
        // they are added together on this one object.
        GameObject* language = GameObject::Create("LanguageManager");
        language->AddComponent<Localization::TextReader>();
        language->AddComponent<LanguageHandler>();
    }
}

void BuildBaseScene() {
    GameObject* canvas = GameObject::Create("Canvas");
    // The handler has an object of its own outside the canvas, so hiding the advert panel does not
    // switch the handler off with it.
    auto* handler = GameObject::Create("MenuAdHandler")->AddComponent<MenuAdHandler_Quorin>();
    // The click handlers copy this Ref instead of the raw pointer and test it, so a click does
    // nothing once it reads as empty.
    const Ref<MenuAdHandler_Quorin> h(handler);

    // The full-screen house advert: the picture opens the promoted game's store page, the
    // corner button closes it.
    GameObject* panel = GameObject::Create("MenuAd", canvas->transform());
    panel->transform()->SetPosition({640, 360, 0});
    GameObject* picture = GameObject::Create("menuAd", panel->transform());
    picture->transform()->SetPosition({640, 360, 0});
    auto* image = picture->AddComponent<Image>();
    picture->AddComponent<Button>()->onClick.AddListener([h] {
        if (h) h->OnAdClick();
    });
    GameObject* close = GameObject::Create("Close", panel->transform());
    close->transform()->SetPosition({1230, 670, 0});
    close->AddComponent<Image>()->sprite = engine::Sprite::Named("Close");
    close->AddComponent<Button>()->onClick.AddListener([h] {
        if (h) h->Close();
    });
    // The picture and the corner button are children of the panel, so this one call hides both,
    // and showing the panel brings both back.
    panel->SetActive(false);

    // The two fields differ only in the case of one letter: MenuAd is the whole panel, menuAd just
    // the image inside it.
    handler->MenuAd = panel;
    handler->menuAd = image;
}

}  // namespace content
