// The two remote configuration documents: reference defaults, reading rules, writing.
#include "reference_settings.h"
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/log.h"
#include "services/plugin_manager.h"
#include "services/server_data.h"
#include "test_support.h"

using engine::JsonValue;
using engine::LogBook;

namespace {

// Without the folder's trailing "/": the reference documents add it.
ReferenceDocumentSettings DocumentSettings() {
    ReferenceDocumentSettings s = testing_support::ReferenceSettings();
    s.iconFolderURL = "http://files.example/icons";
    return s;
}

// Keeps the object's own order, so the comparisons below check the order in which members are
// written as well as their names.
std::vector<std::string> Keys(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.asObject()) keys.push_back(k);
    return keys;
}

class ServerDataTest : public ::testing::Test {
protected:
    // The log is shared by all tests in the process; without this, a complaint from an earlier
    // test would break the checks that none was logged.
    void SetUp() override { LogBook::Clear(); }
};

}  // namespace

TEST_F(ServerDataTest, ReferenceCommonDocumentHoldsThePublishedDefaults) {
    const CommonData d = ReferenceCommonData(DocumentSettings());
    const std::vector<std::string> three = {"com.quorin.first", "com.quorin.second", "com.quorin.third"};
    EXPECT_EQ(d.MenuAd.excludeMenuAds, three);
    EXPECT_EQ(d.MenuAd.QuorinAd.Landscape_Link, "http://files.example/ad.png");
    // One advertisement link serves both orientations, and the exit page does the same with its
    // own link.
    EXPECT_EQ(d.MenuAd.QuorinAd.Portrait_Link, "http://files.example/ad.png");
    EXPECT_EQ(d.MenuAd.QuorinAd.PackageName, "com.quorin.second");
    EXPECT_TRUE(d.Discount.isAvailable);
    EXPECT_EQ(d.Discount.DisCountText, "Get Special discount of flat 50% off");
    EXPECT_EQ(d.ExitPage.Landscape_Link, "http://files.example/exit.html");
    EXPECT_EQ(d.ExitPage.Portrait_Link, "http://files.example/exit.html");
    EXPECT_EQ(d.MoreGames, "com.quorin.first");
    EXPECT_FALSE(d.MiniMoreGames.isEnabled);
    EXPECT_EQ(d.MiniMoreGames.folderLocation, "http://files.example/icons/");
    // The same three packages fill this list and the menu's exclusion list.
    EXPECT_EQ(d.MiniMoreGames.miniGamesPkg, three);
    EXPECT_EQ(d.MiniMoreGames.version, 0);

    const JsonValue doc = d.ToJsonValue();
    // The order is that of the record's members, not alphabetical, so moving a member in the
    // writer changes the document and fails here.
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"MenuAd", "Discount", "ExitPage", "MoreGames", "MiniMoreGames"}));
    EXPECT_EQ(Keys(*doc.find("MenuAd")), (std::vector<std::string>{"excludeMenuAds", "QuorinAd"}));
    EXPECT_EQ(Keys(*doc.find("MiniMoreGames")),
              (std::vector<std::string>{"isEnabled", "folderLocation", "miniGamesPkg", "version"}));
}

TEST_F(ServerDataTest, ReferenceBaseDocumentHoldsThePublishedDefaults) {
    const BaseData d = ReferenceBaseData(DocumentSettings());
    EXPECT_EQ(d.InterstitialAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL);
    EXPECT_EQ(d.RewardedAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL);
    EXPECT_EQ(d.BackupRotationalInterstitialAdsCount, 0);
    EXPECT_EQ(d.BackupRotationalRewardedAdsCount, 0);
    // Whole records are compared, so a change to any one field of the promotion, not just the
    // code, is noticed.
    EXPECT_EQ(d.Promo, (Promo{true, 100, "STUNT100"}));
    EXPECT_EQ(d.Share, (Share{"http://share.example/fb", "http://share.example/wa", "http://share.example/tw"}));
    EXPECT_EQ(d.RatePopUp, (RatePopUp{false, {3, 7, 10}, "Love Zamfir - Running Game &#10;  Please Rate us!", 100}));
    EXPECT_EQ(d.SharePopUp, (SharePopUp{{5, 8, 9}, "Love Zamfir - Running Game &#10;  Please Share!", 100}));
    EXPECT_EQ(d.AdsDelay, (AdsDelay{30, 1, 1}));
    EXPECT_FALSE(d.isBannerAdAvailable);
    EXPECT_FALSE(d.isMiniBannerAdAvailable);
    // A default version holds two empty strings, which are still written out, as the text check
    // further down shows.
    EXPECT_EQ(d.version, Version{});
    EXPECT_FALSE(d.IncludeNonConsumableInSubscription);
    EXPECT_FALSE(d.isalterAds);

    // Lists of sources are plain integer arrays; the messages keep "&#10;" and both spaces.
    const std::string text = d.ToJson();
    // Searching the raw text fixes the written form: numbers instead of names, no spaces, and the
    // order of sources, where 2 comes before 0.
    EXPECT_NE(text.find("\"MenuAds\":[2,0]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"VideoAds\":[3,1,2]"), std::string::npos);
    EXPECT_NE(text.find("\"RewardVideoAds\":[3,1,2]"), std::string::npos);
    EXPECT_NE(text.find("\"InterstitialAds\":[3,1,2]"), std::string::npos);
    EXPECT_NE(text.find("\"message\":\"Love Zamfir - Running Game &#10;  Please Rate us!\""), std::string::npos);
    EXPECT_NE(text.find("\"version\":{\"armv7\":\"\",\"x86\":\"\"}"), std::string::npos) << text;
    EXPECT_EQ(Keys(d.ToJsonValue()),
              (std::vector<std::string>{"InterstitialAdsShowingType", "RewardedAdsShowingType",
                                        "BackupRotationalInterstitialAdsCount", "BackupRotationalRewardedAdsCount",
                                        "MenuAds", "VideoAds", "RewardVideoAds", "InterstitialAds", "Promo", "Share",
                                        "RatePopUp", "SharePopUp", "AdsDelay", "isBannerAdAvailable",
                                        "isMiniBannerAdAvailable", "version", "IncludeNonConsumableInSubscription",
                                        "isalterAds"}));
}

TEST_F(ServerDataTest, ReferenceDocumentsRoundTrip) {
    const CommonData common = ReferenceCommonData(DocumentSettings());
    const BaseData base = ReferenceBaseData(DocumentSettings());
    // FromJson gives an optional, and an empty one never equals a record, so a rejected document
    // fails this check without a separate test.
    EXPECT_EQ(CommonData::FromJson(common.ToJson()), common);
    EXPECT_EQ(BaseData::FromJson(base.ToJson()), base);
    // A record with every field away from its default survives too.
    BaseData odd = base;
    odd.InterstitialAdsShowingType = ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL;
    odd.RewardedAdsShowingType = ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL;
    odd.BackupRotationalInterstitialAdsCount = 2;
    // A negative count must come back as it was; the reader does not clamp it to zero.
    odd.BackupRotationalRewardedAdsCount = -3;
    // 12.5 has an exact binary form, so the trip through text can be compared for equality.
    odd.AdsDelay.AdToAdDelay = 12.5f;
    odd.isBannerAdAvailable = odd.isMiniBannerAdAvailable = odd.IncludeNonConsumableInSubscription = odd.isalterAds = true;
    odd.version = {"1.2", "1.3"};
    odd.MenuAds = {ADS::ADS_APPLOVIN};
    EXPECT_EQ(BaseData::FromJson(odd.ToJson()), odd);
    // Reading what the writer produced must raise no complaint, even for the unusual record.
    EXPECT_FALSE(LogBook::Contains("ServerData"));
}

TEST_F(ServerDataTest, CreateDefaultServerJsonLogsCommonThenBase) {
    PluginManager hub;
    // The documents are built from these settings during the call, so they are set first. The hub
    // is a plain local object here and needs no boot.
    hub.referenceDocuments = DocumentSettings();
    hub.CreateDefaultServerJSON();
    const auto entries = LogBook::Entries();
    // Relies on the log having been cleared in SetUp: the two documents must be the only entries,
    // and the indexing below needs both.
    ASSERT_EQ(entries.size(), 2u);
    // The logged text is parsed back and compared as a record, so this test does not depend on its
    // layout.
    EXPECT_EQ(CommonData::FromJson(entries[0].text), ReferenceCommonData(DocumentSettings()));
    EXPECT_EQ(BaseData::FromJson(entries[1].text), ReferenceBaseData(DocumentSettings()));
}

TEST_F(ServerDataTest, MissingKeysLeaveRecordDefaults) {
    const auto base = BaseData::FromJson("{}");
    // An empty object is a valid document and gives a record of defaults, unlike an empty text,
    // which gives no record at all.
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, BaseData{});
    // The default is not the enumeration's zero, which is NORMAL, so a missing key must not be
    // read as 0.
    EXPECT_EQ(base->InterstitialAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL);
    EXPECT_EQ(base->RewardedAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL);
    EXPECT_TRUE(base->MenuAds.empty());
    EXPECT_EQ(base->Promo, Promo{});
    EXPECT_EQ(base->AdsDelay, AdsDelay{});
    EXPECT_EQ(CommonData::FromJson("{}"), CommonData{});

    // Some members of a nested record: the rest of it stays at its defaults.
    const auto partial = BaseData::FromJson(R"({"Promo":{"PromoCoins":5},"InterstitialAdsShowingType":0})");
    ASSERT_TRUE(partial);
    // Only the coins were given, so availability stays false and the code stays empty. An explicit
    // 0 for the showing type, by contrast, does replace the default.
    EXPECT_EQ(partial->Promo, (Promo{false, 5, ""}));
    EXPECT_EQ(partial->InterstitialAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL);
    EXPECT_EQ(partial->RewardedAdsShowingType, ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL);
    // A missing key is normal and leaves no trace in the log; only a wrong type is reported.
    EXPECT_FALSE(LogBook::Contains("ServerData"));
}

TEST_F(ServerDataTest, UnknownKeysAndNullsAreIgnored) {
    // The two raw strings join into one document. It has unknown members at the top and inside
    // records, and a null for both a record and a flag.
    const auto base = BaseData::FromJson(
        R"({"Extra":1,"MenuAds":[2,0],"Promo":{"PromoCode":"X","Bonus":[1,2]},"version":{"armv7":"1.2","arm64":"9"},)"
        R"("Share":null,"isalterAds":null})");
    ASSERT_TRUE(base);
    // The list keeps its order while numbers become sources: 2 is ADS_ADMOB and 0 is ADS_QUORIN.
    EXPECT_EQ(base->MenuAds, (std::vector<ADS>{ADS::ADS_ADMOB, ADS::ADS_QUORIN}));
    EXPECT_EQ(base->Promo.PromoCode, "X");
    EXPECT_EQ(base->version.armv7, "1.2");
    EXPECT_EQ(base->Share, Share{});
    EXPECT_FALSE(base->isalterAds);
    // A null counts as a missing member here, so it is not logged as a wrong type would be.
    EXPECT_FALSE(LogBook::Contains("ServerData"));
}

// A member of the wrong type keeps its default, is named in the log, and spoils nothing else.
TEST_F(ServerDataTest, WrongTypesKeepDefaults) {
    struct Case {
        const char* member;  // as logged
        const char* json;
        // Each row brings its own check of the field it spoils, which lets one loop cover fields
        // of different types.
        std::function<bool(const BaseData&)> keptDefault;
    };
    // The less obvious rows: 3000000000 is an integer but exceeds the 32-bit limit of
    // 2,147,483,647, 1e300 is a number but exceeds a float's range, and 1 is not accepted as a
    // boolean. One bad element costs the whole list, so [2,"0"] reads as empty and not as [2].
    const std::vector<Case> cases = {
        {"BaseData.Promo.PromoCoins", R"({"Promo":{"PromoCoins":"100"}})", [](auto& d) { return d.Promo.PromoCoins == 0; }},
        {"BaseData.Promo.PromoCoins", R"({"Promo":{"PromoCoins":2.5}})", [](auto& d) { return d.Promo.PromoCoins == 0; }},
        {"BaseData.Promo.PromoCoins", R"({"Promo":{"PromoCoins":3000000000}})", [](auto& d) { return d.Promo.PromoCoins == 0; }},
        {"BaseData.MenuAds", R"({"MenuAds":[2,"0"]})", [](auto& d) { return d.MenuAds.empty(); }},
        {"BaseData.MenuAds", R"({"MenuAds":2})", [](auto& d) { return d.MenuAds.empty(); }},
        {"BaseData.InterstitialAdsShowingType", R"({"InterstitialAdsShowingType":"0"})",
         [](auto& d) { return d.InterstitialAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_ROTATIONAL; }},
        {"BaseData.AdsDelay.AdToAdDelay", R"({"AdsDelay":{"AdToAdDelay":true}})", [](auto& d) { return d.AdsDelay.AdToAdDelay == 0; }},
        {"BaseData.AdsDelay.AdToAdDelay", R"({"AdsDelay":{"AdToAdDelay":1e300}})", [](auto& d) { return d.AdsDelay.AdToAdDelay == 0; }},
        {"BaseData.isBannerAdAvailable", R"({"isBannerAdAvailable":1})", [](auto& d) { return !d.isBannerAdAvailable; }},
        {"BaseData.version.armv7", R"({"version":{"armv7":1.2}})", [](auto& d) { return d.version.armv7.empty(); }},
        {"BaseData.RatePopUp.levelNumbers", R"({"RatePopUp":{"levelNumbers":[3,7.5]}})",
         [](auto& d) { return d.RatePopUp.levelNumbers.empty(); }},
        {"BaseData.Share", R"({"Share":"http://x"})", [](auto& d) { return d.Share == Share{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Several rows expect the same member name in the log, so an entry left by the row before
        // would satisfy the check by itself.
        LogBook::Clear();
        // Each document also carries one good member, which must still be read.
        std::string json = c.json;
        // Position 1 is just after the opening brace: {"MenuAds":2} becomes
        // {"BackupRotationalRewardedAdsCount":4,"MenuAds":2}. The trailing comma is valid only
        // because every row has a member of its own.
        json.insert(1, R"("BackupRotationalRewardedAdsCount":4,)");
        const auto d = BaseData::FromJson(json);
        ASSERT_TRUE(d);
        EXPECT_TRUE(c.keptDefault(*d));
        EXPECT_EQ(d->BackupRotationalRewardedAdsCount, 4);
        // The member is named by its full path from the record, and only the start of the message
        // is compared, so the wording after "is not" may vary.
        EXPECT_TRUE(LogBook::Contains(std::string("ServerData: ") + c.member + " is not"));
    }
    // Integral reals are integers; showing types out of the enumeration are kept as given.
    const auto d = BaseData::FromJson(R"({"Promo":{"PromoCoins":100.0},"RewardedAdsShowingType":7,"MenuAds":[42]})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Promo.PromoCoins, 100);
    // Compared as integers, since 7 and 42 are outside the named values; a reader that mapped
    // unknown numbers to a default would fail here.
    EXPECT_EQ(static_cast<int>(d->RewardedAdsShowingType), 7);
    EXPECT_EQ(static_cast<int>(d->MenuAds.at(0)), 42);

    const auto common = CommonData::FromJson(R"({"MenuAd":{"excludeMenuAds":["a",null]},"MoreGames":["x"]})");
    ASSERT_TRUE(common);
    // Inside a list a null is a wrong type, not a missing value: ["a",null] drops "a" as well and
    // is logged.
    EXPECT_TRUE(common->MenuAd.excludeMenuAds.empty());
    EXPECT_TRUE(common->MoreGames.empty());
    EXPECT_TRUE(LogBook::Contains("ServerData: CommonData.MenuAd.excludeMenuAds is not"));
    EXPECT_TRUE(LogBook::Contains("ServerData: CommonData.MoreGames is not"));
}

TEST_F(ServerDataTest, TextThatIsNotOneObjectIsRejectedWithAReason) {
    // The reason depends on how the text fails: broken or trailing text is not valid JSON, while a
    // well-formed list, string or null is merely not an object. The last row puts 65 lists inside
    // one object, 66 levels in all, and is already too deep.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"<html>502 Bad Gateway</html>", "not valid JSON"},
        {R"({"MenuAds":[2,0])", "not valid JSON"},
        {R"({"a":1} {"b":2})", "not valid JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested too deeply"},
        {"{\"a\":" + std::string(65, '[') + std::string(65, ']') + "}", "nested too deeply"},
    };
    for (const auto& [text, reason] : cases) {
        // Shortened because one text is 200,000 characters long and would flood a failure message.
        SCOPED_TRACE(text.substr(0, 40));
        LogBook::Clear();
        EXPECT_FALSE(BaseData::FromJson(text));
        // Both readers share the reasons but name their own document, so the log tells which of
        // the two was refused.
        EXPECT_TRUE(LogBook::Contains("ServerData: the base document is " + reason));
        LogBook::Clear();
        EXPECT_FALSE(CommonData::FromJson(text));
        EXPECT_TRUE(LogBook::Contains("ServerData: the common document is " + reason));
    }
    // Brackets inside texts are not nesting.
    const auto bracketed = BaseData::FromJson(R"({"Promo":{"PromoCode":")" + std::string(200, '[') + R"("}})");
    // 200 brackets would be far too deep if they were counted as lists, so the depth check has to
    // know when it is inside a string.
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->Promo.PromoCode, std::string(200, '['));
    // A byte-order mark in front of a packaged copy is not an error.
    EXPECT_TRUE(BaseData::FromJson("\xEF\xBB\xBF{\"isalterAds\":true}").value_or(BaseData{}).isalterAds);
}
