#include "services/server_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/log.h"

namespace {

using engine::JsonValue;

// Reads the members of one JSON object into record fields. `path` names the object in log
// lines ("BaseData.Promo"), so a maker who mistypes a document can find the member.
class FieldReader {
public:
    FieldReader(const JsonValue& object, std::string path) : object_(object), path_(std::move(path)) {}

    void Read(std::string_view key, bool& field) const {
        if (const JsonValue* v = Member(key)) {
            if (v->isBool()) field = v->asBool();
            else WrongType(key, "true or false");
        }
    }
    void Read(std::string_view key, std::int32_t& field) const {
        if (const JsonValue* v = Member(key)) {
            if (auto i = AsInt32(*v)) field = *i;
            else WrongType(key, "a 32-bit integer");
        }
    }
    void Read(std::string_view key, float& field) const {
        if (const JsonValue* v = Member(key)) {
            const double d = v->asDouble();
            if (v->isNumber() && std::isfinite(static_cast<float>(d))) field = static_cast<float>(d);
            else WrongType(key, "a number");
        }
    }
    void Read(std::string_view key, std::string& field) const {
        if (const JsonValue* v = Member(key)) {
            if (v->isString()) field = v->asString();
            else WrongType(key, "a text");
        }
    }
    void Read(std::string_view key, std::vector<std::string>& field) const {
        if (const JsonValue* v = Member(key)) {
            std::vector<std::string> out;
            bool ok = v->isArray();
            for (const auto& e : v->asArray()) {
                if (!e.isString()) { ok = false; break; }
                out.push_back(e.asString());
            }
            if (ok) field = std::move(out);
            else WrongType(key, "a list of texts");
        }
    }
    void Read(std::string_view key, std::vector<std::int32_t>& field) const {
        if (const JsonValue* v = Member(key)) {
            if (auto list = AsIntList(*v)) field = std::move(*list);
            else WrongType(key, "a list of 32-bit integers");
        }
    }
    void Read(std::string_view key, std::vector<ADS>& field) const {
        if (const JsonValue* v = Member(key)) {
            if (auto list = AsIntList(*v)) {
                field.clear();
                for (std::int32_t i : *list) field.push_back(static_cast<ADS>(i));
            } else {
                WrongType(key, "a list of advert sources (integers)");
            }
        }
    }
    void Read(std::string_view key, ADSHOWINGTYPE& field) const {
        if (const JsonValue* v = Member(key)) {
            if (auto i = AsInt32(*v)) field = static_cast<ADSHOWINGTYPE>(*i);
            else WrongType(key, "a showing type (integer)");
        }
    }
    // A nested record: an empty object (all defaults) unless the member is an object.
    [[nodiscard]] FieldReader Nested(std::string_view key) const {
        static const JsonValue kEmpty = JsonValue::MakeObject();
        const JsonValue* v = Member(key);
        if (v && !v->isObject()) WrongType(key, "an object");
        return FieldReader(v && v->isObject() ? *v : kEmpty, path_ + "." + std::string(key));
    }

private:
    // A present, non-null member; null reads like a missing one, as absent texts are written.
    const JsonValue* Member(std::string_view key) const {
        const JsonValue* v = object_.find(key);
        return v && !v->isNull() ? v : nullptr;
    }
    static std::optional<std::int32_t> AsInt32(const JsonValue& v) {
        if (!v.isNumber()) return std::nullopt;
        const double d = v.asDouble();
        if (!v.isInt() && d != std::floor(d)) return std::nullopt;  // 2.0 is an integer, 2.5 is not
        const std::int64_t i = v.asInt(std::numeric_limits<std::int64_t>::max());
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(i);
    }
    static std::optional<std::vector<std::int32_t>> AsIntList(const JsonValue& v) {
        if (!v.isArray()) return std::nullopt;
        std::vector<std::int32_t> out;
        for (const auto& e : v.asArray()) {
            auto i = AsInt32(e);
            if (!i) return std::nullopt;
            out.push_back(*i);
        }
        return out;
    }
    void WrongType(std::string_view key, std::string_view expected) const {
        engine::Debug::LogWarning("ServerData: " + path_ + "." + std::string(key) + " is not " +
                                  std::string(expected) + "; keeping its default");
    }

    const JsonValue& object_;
    std::string path_;
};

JsonValue Ints(const std::vector<ADS>& list) {
    JsonValue a = JsonValue::MakeArray();
    for (ADS s : list) a.push_back(static_cast<int>(s));
    return a;
}

// The documents nest three levels; anything far deeper is not one of them, and is refused
// before the parser, which recurses once per level.
constexpr int kMaxNesting = 64;

// The document as one JSON object, or nothing with a clear log line.
std::optional<JsonValue> ParseDocument(std::string_view text, std::string_view which) {
    if (JsonValue::NestingDepth(text) > kMaxNesting) {
        engine::Debug::LogError("ServerData: the " + std::string(which) + " document is nested too deeply");
        return std::nullopt;
    }
    auto doc = JsonValue::Parse(text);
    if (!doc) {
        engine::Debug::LogError("ServerData: the " + std::string(which) + " document is not valid JSON");
        return std::nullopt;
    }
    if (!doc->isObject()) {
        engine::Debug::LogError("ServerData: the " + std::string(which) + " document is not a JSON object");
        return std::nullopt;
    }
    return doc;
}

}  // namespace

// ---------------------------------------------------------------- CommonData

JsonValue CommonData::ToJsonValue() const {
    JsonValue quorin;
    quorin.set("Landscape_Link", MenuAd.QuorinAd.Landscape_Link);
    quorin.set("Portrait_Link", MenuAd.QuorinAd.Portrait_Link);
    quorin.set("PackageName", MenuAd.QuorinAd.PackageName);
    JsonValue menuAd;
    menuAd.set("excludeMenuAds", engine::json::Of(MenuAd.excludeMenuAds));
    menuAd.set("QuorinAd", std::move(quorin));
    JsonValue discount;
    discount.set("isAvailable", Discount.isAvailable);
    discount.set("DisCountText", Discount.DisCountText);
    JsonValue exitPage;
    exitPage.set("Landscape_Link", ExitPage.Landscape_Link);
    exitPage.set("Portrait_Link", ExitPage.Portrait_Link);
    JsonValue mini;
    mini.set("isEnabled", MiniMoreGames.isEnabled);
    mini.set("folderLocation", MiniMoreGames.folderLocation);
    mini.set("miniGamesPkg", engine::json::Of(MiniMoreGames.miniGamesPkg));
    mini.set("version", MiniMoreGames.version);

    JsonValue doc;
    doc.set("MenuAd", std::move(menuAd));
    doc.set("Discount", std::move(discount));
    doc.set("ExitPage", std::move(exitPage));
    doc.set("MoreGames", MoreGames);
    doc.set("MiniMoreGames", std::move(mini));
    return doc;
}

std::string CommonData::ToJson() const { return ToJsonValue().Dump(); }

CommonData CommonData::FromJsonValue(const JsonValue& document) {
    CommonData d;
    FieldReader r(document, "CommonData");
    {
        FieldReader m = r.Nested("MenuAd");
        m.Read("excludeMenuAds", d.MenuAd.excludeMenuAds);
        FieldReader q = m.Nested("QuorinAd");
        q.Read("Landscape_Link", d.MenuAd.QuorinAd.Landscape_Link);
        q.Read("Portrait_Link", d.MenuAd.QuorinAd.Portrait_Link);
        q.Read("PackageName", d.MenuAd.QuorinAd.PackageName);
    }
    {
        FieldReader m = r.Nested("Discount");
        m.Read("isAvailable", d.Discount.isAvailable);
        m.Read("DisCountText", d.Discount.DisCountText);
    }
    {
        FieldReader m = r.Nested("ExitPage");
        m.Read("Landscape_Link", d.ExitPage.Landscape_Link);
        m.Read("Portrait_Link", d.ExitPage.Portrait_Link);
    }
    r.Read("MoreGames", d.MoreGames);
    {
        FieldReader m = r.Nested("MiniMoreGames");
        m.Read("isEnabled", d.MiniMoreGames.isEnabled);
        m.Read("folderLocation", d.MiniMoreGames.folderLocation);
        m.Read("miniGamesPkg", d.MiniMoreGames.miniGamesPkg);
        m.Read("version", d.MiniMoreGames.version);
    }
    return d;
}

std::optional<CommonData> CommonData::FromJson(std::string_view text) {
    auto doc = ParseDocument(text, "common");
    if (!doc) return std::nullopt;
    return FromJsonValue(*doc);
}

// ---------------------------------------------------------------- BaseData

JsonValue BaseData::ToJsonValue() const {
    JsonValue promo;
    promo.set("isEnabled", Promo.isEnabled);
    promo.set("PromoCoins", Promo.PromoCoins);
    promo.set("PromoCode", Promo.PromoCode);
    JsonValue share;
    share.set("FacebookShare", Share.FacebookShare);
    share.set("WhatsAppShare", Share.WhatsAppShare);
    share.set("TwitterShare", Share.TwitterShare);
    JsonValue rate;
    rate.set("isEnabled", RatePopUp.isEnabled);
    rate.set("levelNumbers", engine::json::Of(RatePopUp.levelNumbers));
    rate.set("message", RatePopUp.message);
    rate.set("Coins", RatePopUp.Coins);
    JsonValue sharePop;
    sharePop.set("levelNumbers", engine::json::Of(SharePopUp.levelNumbers));
    sharePop.set("message", SharePopUp.message);
    sharePop.set("Coins", SharePopUp.Coins);
    JsonValue delay;
    delay.set("AdToAdDelay", static_cast<double>(AdsDelay.AdToAdDelay));
    delay.set("LevelCompletedDelay", static_cast<double>(AdsDelay.LevelCompletedDelay));
    delay.set("LevelFailedDelay", static_cast<double>(AdsDelay.LevelFailedDelay));
    JsonValue ver;
    ver.set("armv7", version.armv7);
    ver.set("x86", version.x86);

    JsonValue doc;
    doc.set("InterstitialAdsShowingType", static_cast<int>(InterstitialAdsShowingType));
    doc.set("RewardedAdsShowingType", static_cast<int>(RewardedAdsShowingType));
    doc.set("BackupRotationalInterstitialAdsCount", BackupRotationalInterstitialAdsCount);
    doc.set("BackupRotationalRewardedAdsCount", BackupRotationalRewardedAdsCount);
    doc.set("MenuAds", Ints(MenuAds));
    doc.set("VideoAds", Ints(VideoAds));
    doc.set("RewardVideoAds", Ints(RewardVideoAds));
    doc.set("InterstitialAds", Ints(InterstitialAds));
    doc.set("Promo", std::move(promo));
    doc.set("Share", std::move(share));
    doc.set("RatePopUp", std::move(rate));
    doc.set("SharePopUp", std::move(sharePop));
    doc.set("AdsDelay", std::move(delay));
    doc.set("isBannerAdAvailable", isBannerAdAvailable);
    doc.set("isMiniBannerAdAvailable", isMiniBannerAdAvailable);
    doc.set("version", std::move(ver));
    doc.set("IncludeNonConsumableInSubscription", IncludeNonConsumableInSubscription);
    doc.set("isalterAds", isalterAds);
    return doc;
}

std::string BaseData::ToJson() const { return ToJsonValue().Dump(); }

BaseData BaseData::FromJsonValue(const JsonValue& document) {
    BaseData d;
    FieldReader r(document, "BaseData");
    r.Read("InterstitialAdsShowingType", d.InterstitialAdsShowingType);
    r.Read("RewardedAdsShowingType", d.RewardedAdsShowingType);
    r.Read("BackupRotationalInterstitialAdsCount", d.BackupRotationalInterstitialAdsCount);
    r.Read("BackupRotationalRewardedAdsCount", d.BackupRotationalRewardedAdsCount);
    r.Read("MenuAds", d.MenuAds);
    r.Read("VideoAds", d.VideoAds);
    r.Read("RewardVideoAds", d.RewardVideoAds);
    r.Read("InterstitialAds", d.InterstitialAds);
    {
        FieldReader m = r.Nested("Promo");
        m.Read("isEnabled", d.Promo.isEnabled);
        m.Read("PromoCoins", d.Promo.PromoCoins);
        m.Read("PromoCode", d.Promo.PromoCode);
    }
    {
        FieldReader m = r.Nested("Share");
        m.Read("FacebookShare", d.Share.FacebookShare);
        m.Read("WhatsAppShare", d.Share.WhatsAppShare);
        m.Read("TwitterShare", d.Share.TwitterShare);
    }
    {
        FieldReader m = r.Nested("RatePopUp");
        m.Read("isEnabled", d.RatePopUp.isEnabled);
        m.Read("levelNumbers", d.RatePopUp.levelNumbers);
        m.Read("message", d.RatePopUp.message);
        m.Read("Coins", d.RatePopUp.Coins);
    }
    {
        FieldReader m = r.Nested("SharePopUp");
        m.Read("levelNumbers", d.SharePopUp.levelNumbers);
        m.Read("message", d.SharePopUp.message);
        m.Read("Coins", d.SharePopUp.Coins);
    }
    {
        FieldReader m = r.Nested("AdsDelay");
        m.Read("AdToAdDelay", d.AdsDelay.AdToAdDelay);
        m.Read("LevelCompletedDelay", d.AdsDelay.LevelCompletedDelay);
        m.Read("LevelFailedDelay", d.AdsDelay.LevelFailedDelay);
    }
    r.Read("isBannerAdAvailable", d.isBannerAdAvailable);
    r.Read("isMiniBannerAdAvailable", d.isMiniBannerAdAvailable);
    {
        FieldReader m = r.Nested("version");
        m.Read("armv7", d.version.armv7);
        m.Read("x86", d.version.x86);
    }
    r.Read("IncludeNonConsumableInSubscription", d.IncludeNonConsumableInSubscription);
    r.Read("isalterAds", d.isalterAds);
    return d;
}

std::optional<BaseData> BaseData::FromJson(std::string_view text) {
    auto doc = ParseDocument(text, "base");
    if (!doc) return std::nullopt;
    return FromJsonValue(*doc);
}

// ---------------------------------------------------------------- reference documents

namespace {
std::string OtherGame(const ReferenceDocumentSettings& s, std::size_t i) {
    return i < s.otherGames.size() ? s.otherGames[i] : std::string();
}
}  // namespace

CommonData ReferenceCommonData(const ReferenceDocumentSettings& s) {
    const std::vector<std::string> three = {OtherGame(s, 0), OtherGame(s, 1), OtherGame(s, 2)};
    CommonData d;
    d.MenuAd.excludeMenuAds = three;
    d.MenuAd.QuorinAd.Landscape_Link = s.quorinAdImageURL;
    d.MenuAd.QuorinAd.Portrait_Link = s.quorinAdImageURL;
    d.MenuAd.QuorinAd.PackageName = OtherGame(s, 1);
    d.Discount.isAvailable = true;
    d.Discount.DisCountText = "Get Special discount of flat 50% off";
    d.ExitPage.Landscape_Link = s.exitPageURL;
    d.ExitPage.Portrait_Link = s.exitPageURL;
    d.MoreGames = OtherGame(s, 0);
    d.MiniMoreGames.isEnabled = false;
    d.MiniMoreGames.folderLocation = s.iconFolderURL;
    // Picture names are appended to the folder address.
    if (!d.MiniMoreGames.folderLocation.empty() && d.MiniMoreGames.folderLocation.back() != '/')
        d.MiniMoreGames.folderLocation += '/';
    d.MiniMoreGames.miniGamesPkg = three;
    d.MiniMoreGames.version = 0;
    return d;
}

BaseData ReferenceBaseData(const ReferenceDocumentSettings& s) {
    BaseData d;
    d.MenuAds = {ADS::ADS_ADMOB, ADS::ADS_QUORIN};
    d.VideoAds = {ADS::ADS_VUNGLE, ADS::ADS_UNITY, ADS::ADS_ADMOB};
    d.RewardVideoAds = {ADS::ADS_VUNGLE, ADS::ADS_UNITY, ADS::ADS_ADMOB};
    d.InterstitialAds = {ADS::ADS_VUNGLE, ADS::ADS_UNITY, ADS::ADS_ADMOB};
    d.Promo.isEnabled = true;
    d.Promo.PromoCoins = 100;
    d.Promo.PromoCode = s.promoCode;
    d.Share.FacebookShare = s.facebookShareURL;
    d.Share.WhatsAppShare = s.whatsAppShareURL;
    d.Share.TwitterShare = s.twitterShareURL;
    d.RatePopUp.isEnabled = false;
    d.RatePopUp.levelNumbers = {3, 7, 10};
    d.RatePopUp.message = "Love Zamfir - Running Game &#10;  Please Rate us!";
    d.RatePopUp.Coins = 100;
    d.SharePopUp.levelNumbers = {5, 8, 9};
    d.SharePopUp.message = "Love Zamfir - Running Game &#10;  Please Share!";
    d.SharePopUp.Coins = 100;
    d.AdsDelay.AdToAdDelay = 30;
    d.AdsDelay.LevelCompletedDelay = 1;
    d.AdsDelay.LevelFailedDelay = 1;
    return d;
}
