#include "services/server_data.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

#include "platform/log.h"

namespace {

using engine::JsonValue;

// ---------------------------------------------------------------- field lists

// One list per record: the members of its JSON object, in document order. The writer and the
// reader both walk the same list, so a key can never be written under one name and read under
// another. R is the record or the const record; F is called as f(key, member).
template <class R, class T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

template <RecordOf<Quorin> R, class F>
void Fields(R& r, F&& f) {
    f("Landscape_Link", r.Landscape_Link);
    f("Portrait_Link", r.Portrait_Link);
    f("PackageName", r.PackageName);
}
template <RecordOf<MenuAd> R, class F>
void Fields(R& r, F&& f) {
    f("excludeMenuAds", r.excludeMenuAds);
    f("QuorinAd", r.QuorinAd);
}
template <RecordOf<Discount> R, class F>
void Fields(R& r, F&& f) {
    f("isAvailable", r.isAvailable);
    f("DisCountText", r.DisCountText);
}
template <RecordOf<ExitPage> R, class F>
void Fields(R& r, F&& f) {
    f("Landscape_Link", r.Landscape_Link);
    f("Portrait_Link", r.Portrait_Link);
}
template <RecordOf<MiniMoreGames> R, class F>
void Fields(R& r, F&& f) {
    f("isEnabled", r.isEnabled);
    f("folderLocation", r.folderLocation);
    f("miniGamesPkg", r.miniGamesPkg);
    f("version", r.version);
}
template <RecordOf<CommonData> R, class F>
void Fields(R& r, F&& f) {
    f("MenuAd", r.MenuAd);
    f("Discount", r.Discount);
    f("ExitPage", r.ExitPage);
    f("MoreGames", r.MoreGames);
    f("MiniMoreGames", r.MiniMoreGames);
}

template <RecordOf<Promo> R, class F>
void Fields(R& r, F&& f) {
    f("isEnabled", r.isEnabled);
    f("PromoCoins", r.PromoCoins);
    f("PromoCode", r.PromoCode);
}
template <RecordOf<Share> R, class F>
void Fields(R& r, F&& f) {
    f("FacebookShare", r.FacebookShare);
    f("WhatsAppShare", r.WhatsAppShare);
    f("TwitterShare", r.TwitterShare);
}
template <RecordOf<RatePopUp> R, class F>
void Fields(R& r, F&& f) {
    f("isEnabled", r.isEnabled);
    f("levelNumbers", r.levelNumbers);
    f("message", r.message);
    f("Coins", r.Coins);
}
template <RecordOf<SharePopUp> R, class F>
void Fields(R& r, F&& f) {
    f("levelNumbers", r.levelNumbers);
    f("message", r.message);
    f("Coins", r.Coins);
}
template <RecordOf<AdsDelay> R, class F>
void Fields(R& r, F&& f) {
    f("AdToAdDelay", r.AdToAdDelay);
    f("LevelCompletedDelay", r.LevelCompletedDelay);
    f("LevelFailedDelay", r.LevelFailedDelay);
}
template <RecordOf<Version> R, class F>
void Fields(R& r, F&& f) {
    f("armv7", r.armv7);
    f("x86", r.x86);
}
template <RecordOf<BaseData> R, class F>
void Fields(R& r, F&& f) {
    f("InterstitialAdsShowingType", r.InterstitialAdsShowingType);
    f("RewardedAdsShowingType", r.RewardedAdsShowingType);
    f("BackupRotationalInterstitialAdsCount", r.BackupRotationalInterstitialAdsCount);
    f("BackupRotationalRewardedAdsCount", r.BackupRotationalRewardedAdsCount);
    f("MenuAds", r.MenuAds);
    f("VideoAds", r.VideoAds);
    f("RewardVideoAds", r.RewardVideoAds);
    f("InterstitialAds", r.InterstitialAds);
    f("Promo", r.Promo);
    f("Share", r.Share);
    f("RatePopUp", r.RatePopUp);
    f("SharePopUp", r.SharePopUp);
    f("AdsDelay", r.AdsDelay);
    f("isBannerAdAvailable", r.isBannerAdAvailable);
    f("isMiniBannerAdAvailable", r.isMiniBannerAdAvailable);
    f("version", r.version);
    f("IncludeNonConsumableInSubscription", r.IncludeNonConsumableInSubscription);
    f("isalterAds", r.isalterAds);
}

// A record with a field list (a nested JSON object), as opposed to a plain member.
struct IgnoreField {
    template <class T>
    void operator()(std::string_view, const T&) const {}
};
template <class T>
concept Record = requires(const T& r) {
    Fields(r, IgnoreField{});
};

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
                if (!e.isString()) {
                    ok = false;
                    break;
                }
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
    // A nested record: its members are read from the object under `key`.
    template <Record R>
    void Read(std::string_view key, R& record) const {
        Nested(key).ReadFields(record);
    }
    template <Record R>
    void ReadFields(R& record) const {
        Fields(record, [this](std::string_view key, auto& field) { this->Read(key, field); });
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
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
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
        engine::Debug::LogWarning("ServerData: " + path_ + "." + std::string(key) + " is not " + std::string(expected) +
                                  "; keeping its default");
    }

    const JsonValue& object_;
    std::string path_;
};

JsonValue Ints(const std::vector<ADS>& list) {
    JsonValue a = JsonValue::MakeArray();
    for (ADS s : list) a.push_back(static_cast<int>(s));
    return a;
}

// Writes record fields as the members of one JSON object, in field-list order.
class FieldWriter {
public:
    void operator()(std::string_view key, bool v) { object_.set(std::string(key), v); }
    void operator()(std::string_view key, std::int32_t v) { object_.set(std::string(key), v); }
    void operator()(std::string_view key, float v) { object_.set(std::string(key), static_cast<double>(v)); }
    void operator()(std::string_view key, const std::string& v) { object_.set(std::string(key), v); }
    void operator()(std::string_view key, const std::vector<std::string>& v) {
        object_.set(std::string(key), engine::json::Of(v));
    }
    void operator()(std::string_view key, const std::vector<std::int32_t>& v) {
        object_.set(std::string(key), engine::json::Of(v));
    }
    void operator()(std::string_view key, const std::vector<ADS>& v) { object_.set(std::string(key), Ints(v)); }
    void operator()(std::string_view key, ADSHOWINGTYPE v) { object_.set(std::string(key), static_cast<int>(v)); }
    template <Record R>
    void operator()(std::string_view key, const R& record) {
        object_.set(std::string(key), Write(record));
    }

    template <Record R>
    static JsonValue Write(const R& record) {
        FieldWriter w;
        Fields(record, w);
        return std::move(w.object_);
    }

private:
    JsonValue object_;
};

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

JsonValue CommonData::ToJsonValue() const { return FieldWriter::Write(*this); }

std::string CommonData::ToJson() const { return ToJsonValue().Dump(); }

CommonData CommonData::FromJsonValue(const JsonValue& document) {
    CommonData d;
    FieldReader(document, "CommonData").ReadFields(d);
    return d;
}

std::optional<CommonData> CommonData::FromJson(std::string_view text) {
    auto doc = ParseDocument(text, "common");
    if (!doc) return std::nullopt;
    return FromJsonValue(*doc);
}

// ---------------------------------------------------------------- BaseData

JsonValue BaseData::ToJsonValue() const { return FieldWriter::Write(*this); }

std::string BaseData::ToJson() const { return ToJsonValue().Dump(); }

BaseData BaseData::FromJsonValue(const JsonValue& document) {
    BaseData d;
    FieldReader(document, "BaseData").ReadFields(d);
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
