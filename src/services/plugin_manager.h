#pragma once
// The service hub: the one place through which game code reaches the outside services.
// It lives on the long-lived object named "PluginManager" together with the other service
// components, and keeps itself in `Instance` when it wakes.
//
// Each pass-through checks that its target component exists and otherwise does nothing.
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"
#include "services/native_enums.h"
#include "services/server_data.h"

class PluginManager : public engine::Component {
public:
    // Which price of a product group a page shows or buys.
    enum class InAppPriceType : std::int32_t { Normal, DisCount, Normal_Subscription, Normal_Discount, Subscription };

    inline static engine::Ref<PluginManager> Instance;
    // The start-up connectivity answer, fixed for the rest of the run.
    inline static engine::RunStatic<bool> isInternetAvailable{false};

    // The game runs in portrait; chooses portrait or landscape pictures and pages. A setting.
    bool isPotraitGame = false;
    // The publisher's values of the reference configuration documents. Settings.
    ReferenceDocumentSettings referenceDocuments;

    void Awake() override;

    // Native bridge pass-throughs.
    void ShowToast(const std::string& msg);
    void ShowLoading();
    void DismissLoading();
    void NativeShare(::NativeShare nativeShare);
    void ShowPromoPage(const std::string& msg, const std::string& yesButtonName, const std::string& noButtonName);
    // Called by the bridge when a valid promo code was entered, with the configured amount.
    void OnPromoCodeSuccess(int gift);

    // Opens this game's store page.
    void RateUS();
    // Opens the store page named by the common configuration's MoreGames: a package id when it
    // holds a ".", otherwise a publisher to search for. Nothing without a configuration.
    void MoreGames();

    // Adverts: starts loading a rewarded video so that one is ready later. Needs a configuration
    // and a network handler; with neither there is nothing to load.
    void RequestRewardedVideoAd();

    // Store: both do nothing at all until the store handler has started with a product table.
    void SetProductText(int NormalProductIndex, engine::Text* textObj, InAppPriceType inAppPriceType);
    void PurchaseProduct(int NormalProductIndex, InAppPriceType inAppPriceType);

    // Start-up: the player declined the update dialog, or came back from the store without
    // updating; start-up carries on.
    void OnUpdateVersionCancel();
    void ContinueToGame();

    // Writes the reference common and base documents to the log (common first), one JSON
    // document each: a tool for preparing the server documents, not called during play.
    void CreateDefaultServerJSON();
};
