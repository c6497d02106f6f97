/*
 * Pins down the stored text of preference arrays and what happens when that text, or the data to
 * be stored, does not fit. Base64 is tested alone first because both array kinds rest on it. An
 * array becomes a type byte plus either four bytes per integer or one length byte per string, and
 * string arrays add a separator and the joined text. Failures show up as an empty result or a
 * refused write, along with a log entry that names the key.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/base64.h"
#include "progress/pref_arrays.h"
#include "store_fixture.h"

using engine::LogBook;
using engine::PlayerPrefs;
using testing_support::StoreTest;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Padding follows from the length modulo 3: one spare byte ends in two padding signs, two spare
// bytes end in one, and a full group has none.
TEST(Base64, MatchesTheRfcVectorsBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
        auto back = Base64Decode(encoded);
        ASSERT_TRUE(back) << encoded;
        EXPECT_EQ(*back, Bytes(plain)) << encoded;
    }
    std::vector<std::uint8_t> all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    std::string text = Base64Encode(all);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    EXPECT_EQ(Base64Decode(text), all);
}

// Strict means that a byte sequence has a single accepted text. In AB== the second character's
// value 1 lies wholly in the four bits that one decoded byte leaves over, so accepting it would
// give the same byte as AA==.
TEST(Base64, RejectsWhatIsNotStrictBase64) {
    // The last four: padding bits that an encoder leaves zero are set ("AB==" is not "AA==").
    for (const char* bad : {"A", "AQ=", "AQ= ", "A===", "=AAA", "AB=C", "AQ==AQ==", "AQ\n=", "@@@@",
                            "Zm9v-A==", "AB==", "AP==", "AAB=", "Zm9vYh=="})
        EXPECT_FALSE(Base64Decode(bad)) << '"' << bad << '"';
}

class PrefArrays : public StoreTest {};

TEST_F(PrefArrays, IntArraysAreStoredInTheDocumentedText) {
    // The values 7 and 9 take 1 + 2 * 4 = 9 bytes, which is 12 characters with no padding. An
    // empty array keeps its type byte, which tells it apart from an empty text, read as corrupt.
    const struct {
        std::vector<std::int32_t> values;
        const char* stored;
    } cases[] = {
        {{7, 9}, "AQcAAAAJAAAA"},
        {{}, "AQ=="},
        {{-1}, "Af////8="},
        {{INT_MIN, INT_MAX, 0}, "AQAAAID///9/AAAAAA=="},
    };
    for (const auto& c : cases) {
        SetIntArray("Ints", c.values);
        EXPECT_EQ(PlayerPrefs::GetString("Ints"), c.stored);
        EXPECT_EQ(GetIntArray("Ints"), c.values) << c.stored;
    }
    EXPECT_TRUE(LogBook::Entries().empty());
}

TEST_F(PrefArrays, StringArraysAreStoredInTheDocumentedText) {
    // The lengths 2, 0 and 3 cut C3C14 back into three entries, the empty one included. Entries
    // may hold the separator themselves, so only the first one ends the header.
    const struct {
        std::vector<std::string> values;
        std::string stored;
    } cases[] = {
        {{"C3", "", "C14"}, "AwIAAw==|C3C14"},
        {{}, "Aw==|"},
        {std::vector<std::string>(50), "AwAA" + std::string(64, 'A') + "|"},
        {{"a|b", "|"}, "AwMB|a|b|"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetStringArray("Texts", c.values));
        EXPECT_EQ(PlayerPrefs::GetString("Texts"), c.stored);
        EXPECT_EQ(GetStringArray("Texts"), c.values) << c.stored;
    }
    // 255 is the largest length one byte can hold. The second entry has three characters in five
    // bytes, so it survives only if lengths and cuts count in the same unit.
    std::vector<std::string> longest{std::string(255, 'x'), "\xC3\xA9t\xC3\xA9", ""};
    ASSERT_TRUE(SetStringArray("Texts", longest));
    Reopen();
    EXPECT_EQ(GetStringArray("Texts"), longest);
    EXPECT_TRUE(LogBook::Entries().empty());
}

TEST_F(PrefArrays, MissingKeysReadAsDefaultsAndAreNotCreated) {
    EXPECT_EQ(GetStringArray("Texts", "x", 3), (std::vector<std::string>{"x", "x", "x"}));
    EXPECT_TRUE(GetStringArray("Texts").empty());
    EXPECT_TRUE(GetIntArray("Ints").empty());
    EXPECT_FALSE(PlayerPrefs::HasKey("Texts"));
    EXPECT_FALSE(PlayerPrefs::HasKey("Ints"));
    EXPECT_TRUE(LogBook::Entries().empty());
}

TEST_F(PrefArrays, UnreadableStringArraysReadEmptyWithTheirLogText) {
    const struct {
        const char* stored;
        const char* log;
    } cases[] = {
        {"Aw|C3", "Corrupt preference file for GorvexRamVLocks"},          // separator before position 4
        {"AwIAAw==C3C14", "Corrupt preference file for GorvexRamVLocks"},  // no separator
        {"AwIAAw==|C3C1", "Corrupt preference file for GorvexRamVLocks"},  // last entry runs past the end
        {"AwI=|C", "Corrupt preference file for GorvexRamVLocks"},
        {"Aw*I|C3", "Corrupt preference file for GorvexRamVLocks"},  // not Base64
        {"AQ==|", "GorvexRamVLocks is not a string array"},
        {"AQcAAAAJAAAA|", "GorvexRamVLocks is not a string array"},
    };
    for (const auto& c : cases) {
        LogBook::Clear();
        PlayerPrefs::SetString("GorvexRamVLocks", c.stored);
        // A size of 50 is passed to show that defaults stand in for a missing key, not for an
        // unreadable value.
        EXPECT_TRUE(GetStringArray("GorvexRamVLocks", "", 50).empty()) << c.stored;
        ExpectLoggedOnce(c.log);
        EXPECT_EQ(PlayerPrefs::GetString("GorvexRamVLocks"), c.stored) << "a read must not rewrite the value";
    }
}

TEST_F(PrefArrays, UnreadableIntArraysReadEmptyWithTheirLogText) {
    // The bytes after the type byte must divide by four, so 6 are corrupt. A readable value with
    // another type byte gets the other message.
    const struct {
        const char* stored;
        const char* log;
    } cases[] = {
        {"AQcAAAAJAA==", "Corrupt preference file for VideoUnlockers"},  // 1 + 6 bytes
        {"", "Corrupt preference file for VideoUnlockers"},
        {"AQcAAAAJAAAA|", "Corrupt preference file for VideoUnlockers"},
        {"Aw==", "VideoUnlockers is not a Int32 array"},
        {"AgcAAAA=", "VideoUnlockers is not a Int32 array"},
    };
    for (const auto& c : cases) {
        LogBook::Clear();
        PlayerPrefs::SetString("VideoUnlockers", c.stored);
        EXPECT_TRUE(GetIntArray("VideoUnlockers").empty()) << c.stored;
        ExpectLoggedOnce(c.log);
    }
    LogBook::Clear();
    PlayerPrefs::SetInt("VideoUnlockers", 7);  // right key, wrong kind of value
    EXPECT_TRUE(GetIntArray("VideoUnlockers").empty());
    ExpectLoggedOnce("Corrupt preference file for VideoUnlockers");
}

TEST_F(PrefArrays, AStringArrayThatCannotBeWrittenLeavesTheStoredValue) {
    PlayerPrefs::SetString("GorvexRamVLocks", "AwIAAw==|C3C14");

    // C3 is valid and comes before the overlong entry, so every entry has to be checked before
    // anything is written.
    std::vector<std::string> tooLong{"C3", std::string(256, 'x')};
    EXPECT_FALSE(SetStringArray("GorvexRamVLocks", tooLong));
    ExpectLoggedOnce("Strings cannot be longer than 255 characters when setting GorvexRamVLocks");

    std::vector<std::optional<std::string>> withNull{"C3", std::nullopt, "C4"};
    EXPECT_FALSE(SetStringArray("GorvexRamVLocks", withNull));
    ExpectLoggedOnce("Can't save null entries in the string array when setting GorvexRamVLocks");

    Reopen();
    EXPECT_EQ(PlayerPrefs::GetString("GorvexRamVLocks"), "AwIAAw==|C3C14");
}

}  // namespace
