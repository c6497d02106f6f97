#pragma once
// The two remote configuration records: the publisher-wide common document and this game's
// base document. Both are plain records mapped to JSON by field name, in declaration order.
//
// Reading is strict and never fails half-way: a member that is missing, null or of the wrong
// type leaves its field at the record default (a wrong type is logged), unknown members are
// ignored, and only text that is not one JSON object makes the whole document unreadable.
// Absent texts and lists are held as empty ones, which is how every reader treats them; they
// are written as "" and [].
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

// An advert source; the same type also records the load state of an advert slot.
enum class ADS : std::int32_t {
    ADS_QUORIN = 0,
    ADS_UNITY = 1,
    ADS_ADMOB = 2,
    ADS_VUNGLE = 3,
    ADS_IRONSOURCE = 4,
    ADS_FACEBOOK = 5,
    ADS_APPLOVIN = 6,
    ADS_NONE = 7,
    ADS_LOADING = 8,
    ADS_NEWREQUEST = 9,
};

// How a list of networks is used.
enum class ADSHOWINGTYPE : std::int32_t {
    ADSHOWINGTYPE_NORMAL = 0,
    ADSHOWINGTYPE_ROTATIONAL = 1,
    ADSHOWINGTYPE_BACKUP_ROTATIONAL = 2,
};

// ---------------------------------------------------------------- common document

struct Quorin {
    std::string Landscape_Link;
    std::string Portrait_Link;
    std::string PackageName;
    bool operator==(const Quorin&) const = default;
};

struct MenuAd {
    std::vector<std::string> excludeMenuAds;
    Quorin QuorinAd;
    bool operator==(const MenuAd&) const = default;
};

struct Discount {
    bool isAvailable = false;
    std::string DisCountText;
    bool operator==(const Discount&) const = default;
};

struct ExitPage {
    std::string Landscape_Link;
    std::string Portrait_Link;
    bool operator==(const ExitPage&) const = default;
};

struct MiniMoreGames {
    bool isEnabled = false;
    std::string folderLocation;
    std::vector<std::string> miniGamesPkg;
    std::int32_t version = 0;
    bool operator==(const MiniMoreGames&) const = default;
};

struct CommonData {
    ::MenuAd MenuAd;
    ::Discount Discount;
    ::ExitPage ExitPage;
    std::string MoreGames;
    ::MiniMoreGames MiniMoreGames;

    [[nodiscard]] engine::JsonValue ToJsonValue() const;
    [[nodiscard]] std::string ToJson() const;
    static CommonData FromJsonValue(const engine::JsonValue& document);
    // Nothing (and an error in the log) when `text` is not one JSON object.
    static std::optional<CommonData> FromJson(std::string_view text);
    bool operator==(const CommonData&) const = default;
};

// ---------------------------------------------------------------- base document

struct Promo {
    bool isEnabled = false;
    std::int32_t PromoCoins = 0;
    std::string PromoCode;
    bool operator==(const Promo&) const = default;
};

struct Share {
    std::string FacebookShare;
    std::string WhatsAppShare;
    std::string TwitterShare;
    bool operator==(const Share&) const = default;
};

struct RatePopUp {
    bool isEnabled = false;
    std::vector<std::int32_t> levelNumbers;
    std::string message;
    std::int32_t Coins = 0;
    bool operator==(const RatePopUp&) const = default;
};

struct SharePopUp {
    std::vector<std::int32_t> levelNumbers;
    std::string message;
    std::int32_t Coins = 0;
    bool operator==(const SharePopUp&) const = default;
};

// Seconds.
struct AdsDelay {
    float AdToAdDelay = 0;
    float LevelCompletedDelay = 0;
    float LevelFailedDelay = 0;
    bool operator==(const AdsDelay&) const = default;
};

// Latest published version per processor family.
struct Version {
    std::string armv7;
    std::string x86;
    bool operator==(const Version&) const = default;
};

struct BaseData {
    ADSHOWINGTYPE InterstitialAdsShowingType = ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL;
    ADSHOWINGTYPE RewardedAdsShowingType = ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL;
    std::int32_t BackupRotationalInterstitialAdsCount = 0;
    std::int32_t BackupRotationalRewardedAdsCount = 0;
    std::vector<ADS> MenuAds;
    std::vector<ADS> VideoAds;
    std::vector<ADS> RewardVideoAds;
    std::vector<ADS> InterstitialAds;
    ::Promo Promo;
    ::Share Share;
    ::RatePopUp RatePopUp;
    ::SharePopUp SharePopUp;
    ::AdsDelay AdsDelay;
    bool isBannerAdAvailable = false;
    bool isMiniBannerAdAvailable = false;
    Version version;
    bool IncludeNonConsumableInSubscription = false;
    bool isalterAds = false;

    [[nodiscard]] engine::JsonValue ToJsonValue() const;
    [[nodiscard]] std::string ToJson() const;
    static BaseData FromJsonValue(const engine::JsonValue& document);
    // Nothing (and an error in the log) when `text` is not one JSON object.
    static std::optional<BaseData> FromJson(std::string_view text);
    bool operator==(const BaseData&) const = default;
};

// The values of the reference documents that are settings of the publisher rather than fixed
// defaults: the three other games it promotes, its file-server and landing-page addresses and
// the live promo code.
struct ReferenceDocumentSettings {
    std::vector<std::string> otherGames;  // three store package ids: first, second, third
    std::string quorinAdImageURL;         // the house advert picture (both orientations)
    std::string exitPageURL;              // the exit web page (both orientations)
    std::string iconFolderURL;            // the cross-promotion icon folder
    std::string facebookShareURL;
    std::string whatsAppShareURL;
    std::string twitterShareURL;
    std::string promoCode;
};

// The reference documents: every field at its published default.
CommonData ReferenceCommonData(const ReferenceDocumentSettings& settings);
BaseData ReferenceBaseData(const ReferenceDocumentSettings& settings);
