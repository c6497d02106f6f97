// The game data record: its JSON text form, its date form, and its file in the .NET binary
// serialisation format, read from files a real .NET BinaryFormatter wrote (fixtures/mono).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures/mono/game_data_samples.h"
#include "platform/datetime.h"
#include "platform/serializer.h"
#include "progress/game_data.h"

using engine::BinaryFormatter;
using engine::Bytes;
using engine::SerialObject;
using engine::SerialStringList;
namespace samples = game_data_samples;

namespace {

// Reading either fails with a reason or yields an object that survives its own round trip.
void ExpectCleanOutcome(const Bytes& bytes, const std::string& what) {
    std::string error;
    auto object = BinaryFormatter::Deserialize(bytes, &error);
    if (!object) {
        EXPECT_FALSE(error.empty()) << what;
        return;
    }
    // Damaged bytes may still decode to some other valid object, so there is no fixed value to
    // compare with. What must hold is that writing that object and reading it again gives the same
    // one.
    auto again = BinaryFormatter::Deserialize(BinaryFormatter::Serialize(*object));
    ASSERT_TRUE(again.has_value()) << what;
    EXPECT_EQ(*again, *object) << what;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// JSON text form and dates

TEST(GameDataJson, PublicFieldsInOrderWithAbsentTextsEmptyAndAbsentListsEmpty) {
    GameData d;
    d.isRated = true;
    // The value is itself JSON text, the form JsonDateTime writes, so its quotes must come out
    // escaped.
    d.GoldSubScriptionExpiryDate = "{\"value\":5}";
    d.SubscriptionType = 7;
    d.miniMoregames = std::vector<std::string>{"com.a", "é"};
    d.miniMoregamesVersion = 2;
    // Fifteen of the sixteen members appear; the private list is left out of the text. Absent
    // texts are written as "", so a reader cannot tell absent from empty.
    EXPECT_EQ(d.ToJson(),
              "{\"NoadsPurchased\":false,\"isPromoCodeApplied\":false,\"isRated\":true,\"IsSubscription50Purchased\":false,"
              "\"SubScriptionExpiryDate\":\"\",\"GoldSubScriptionExpiryDate\":\"{\\\"value\\\":5}\","
              "\"DiamondSubScriptionExpiryDate\":\"\",\"PlatinumSubScriptionExpiryDate\":\"\",\"lastBenfitGivenDate\":\"\","
              "\"GoldlastBenfitGivenDate\":\"\",\"DiamondlastBenfitGivenDate\":\"\",\"PlatinumlastBenfitGivenDate\":\"\","
              "\"SubscriptionType\":7,\"miniMoregames\":[\"com.a\",\"é\"],\"miniMoregamesVersion\":2}");
}

TEST(GameDataJson, ReadingKeepsDefaultsForMissingOrMistypedMembers) {
    // Each odd member tests one rule. "yes" leaves isRated false, the text "4" is not converted
    // and leaves the version at 0, null leaves the date absent, and an unknown name is ignored.
    auto d = GameData::FromJson(
        R"({"NoadsPurchased":true,"isRated":"yes","SubscriptionType":11,"lastBenfitGivenDate":null,)"
        R"("GoldSubScriptionExpiryDate":"g","miniMoregames":["a","b"],"miniMoregamesVersion":"4","unknown":1})");
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->NoadsPurchased);
    EXPECT_FALSE(d->isRated);
    EXPECT_EQ(d->SubscriptionType, 11);
    EXPECT_FALSE(d->lastBenfitGivenDate.has_value());
    EXPECT_EQ(d->GoldSubScriptionExpiryDate, "g");
    EXPECT_FALSE(d->SubScriptionExpiryDate.has_value());
    EXPECT_EQ(d->miniMoregames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d->miniMoregamesVersion, 0);

    // The text must be one complete object. The last entry holds a whole member but no closing
    // brace, and nothing of it is kept.
    for (const char* bad : {"", "not json", "[1,2]", "\"text\"", "{\"NoadsPurchased\":true"})
        EXPECT_FALSE(GameData::FromJson(bad).has_value()) << bad;
}

TEST(GameDataJson, TextRoundTripTurnsAbsentIntoEmpty) {
    GameData d;
    d.DiamondlastBenfitGivenDate = "d";
    auto back = GameData::FromJson(d.ToJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->DiamondlastBenfitGivenDate, "d");
    EXPECT_EQ(back->SubScriptionExpiryDate, "");
    // Lists behave like texts: one that was absent comes back present and empty, so this trip is
    // not an exact copy of the record.
    EXPECT_EQ(back->miniMoregames, std::vector<std::string>{});
}

TEST(JsonDateTimeTest, StoresTheUtcFileTimeAndItsJsonText) {
    const auto when = *engine::DateTime::Make(2026, 6, 1, 9, 30, 15);
    const std::int64_t unixSeconds = 1780306215;  // 2026-06-01 09:30:15 UTC
    JsonDateTime d = when;
    // A file time counts steps of 100 ns from the start of 1601: ten million a second, plus the
    // distance to 1970. Here that gives 134,247,798,150,000,000.
    EXPECT_EQ(d.value, unixSeconds * 10'000'000 + 116'444'736'000'000'000);
    EXPECT_EQ(d.ToDateTime(), when);
    EXPECT_EQ(d.ToJson(), "{\"value\":" + std::to_string(d.value) + "}");

    auto parsed = JsonDateTime::FromJson(d.ToJson());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(static_cast<engine::DateTime>(*parsed), when);
    // An object without the member reads as 0, while a text that is no JSON at all is refused.
    EXPECT_EQ(JsonDateTime::FromJson("{}")->value, 0);
    EXPECT_FALSE(JsonDateTime::FromJson("").has_value());
}

// ---------------------------------------------------------------------------------------------
// The record as a serial object

TEST(GameDataSerial, AllSixteenMembersWithThePrivateListAndBack) {
    const SerialObject rich = samples::Rich();
    auto d = GameData::FromSerialObject(rich);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->NoadsPurchased);
    EXPECT_EQ(d->GoldlastBenfitGivenDate, "Ünïcödé ✓ 😀 ключ");
    EXPECT_FALSE(d->DiamondlastBenfitGivenDate.has_value());
    EXPECT_EQ(d->miniMoregamesVersion, -123456);

    SerialObject back = d->ToSerialObject();
    // Starts from the sample and changes one entry, so everything else has to return exactly. That
    // includes the absent Diamond date, which stays absent here, unlike on the way through the
    // JSON text.
    SerialObject expected = rich;
    // A null list entry has no meaning for the game and reads as an empty text.
    std::get<std::optional<SerialStringList>>(expected.members[13].value)->at(1) = "";
    EXPECT_EQ(back, expected);
    EXPECT_EQ(back.libraryName, std::string(GameData::kLibraryName));
}

TEST(GameDataSerial, RefusesObjectsThatAreNotThisRecord) {
    struct Case {
        const char* what;
        // A plain function pointer, which lambdas without captures convert to. Each change works
        // on a fresh copy of the rich sample, so the cases do not add up.
        void (*change)(SerialObject&);
        const char* error;
    };
    // In the third case the value 9 would fit a 32-bit integer and is still refused: the stored
    // type has to match, not just the value.
    const Case cases[] = {
        {"other class", [](SerialObject& o) { o.className = "SaveData"; }, "not a GameData"},
        {"missing member", [](SerialObject& o) { o.members.pop_back(); }, "miniMoregamesVersion is missing"},
        {"wrong type", [](SerialObject& o) { o.members[12].value = std::int64_t{9}; }, "SubscriptionType has the wrong type"},
        {"unknown member", [](SerialObject& o) { o.Add("extra", true); }, "unknown member extra"},
        {"member twice", [](SerialObject& o) { o.members.push_back(o.members[0]); }, "NoadsPurchased stored twice"},
    };
    for (const auto& c : cases) {
        SerialObject o = samples::Rich();
        c.change(o);
        std::string error;
        EXPECT_FALSE(GameData::FromSerialObject(o, &error).has_value()) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }

    // Swaps the first and last members. Members are found by name, so their order is not a reason
    // to refuse the object.
    SerialObject reordered = samples::Rich();
    std::swap(reordered.members[0], reordered.members[15]);
    EXPECT_TRUE(GameData::FromSerialObject(reordered).has_value());
}

// ---------------------------------------------------------------------------------------------
// Files written by .NET

TEST(GameDataFile, ReadsDotNetFilesFieldForField) {
    const std::pair<const char*, SerialObject> files[] = {
        {"GameData_rich.dat", samples::Rich()},
        {"GameData_plain.dat", samples::Plain()},
        {"GameData_empty.dat", samples::Empty()},
    };
    for (const auto& [name, expected] : files) {
        std::string error;
        auto object = BinaryFormatter::Deserialize(samples::Fixture(name), &error);
        ASSERT_TRUE(object.has_value()) << name << ": " << error;
        EXPECT_EQ(*object, expected) << name;
        // Decoding the bytes and accepting the object as a game record are separate steps, and the
        // fixtures must pass both.
        EXPECT_TRUE(GameData::FromSerialObject(*object).has_value()) << name;
    }
}

TEST(GameDataFile, WritesWhatDotNetWritesByteForByte) {
    // Compares bytes and not values, so differences in ids, record order or spare list slots show
    // up here. The rich sample is held to a round trip by value in the next test.
    EXPECT_EQ(BinaryFormatter::Serialize(samples::Plain()), samples::Fixture("GameData_plain.dat"));
    EXPECT_EQ(BinaryFormatter::Serialize(samples::Empty()), samples::Fixture("GameData_empty.dat"));
}

TEST(GameDataFile, OwnFilesReadBackUnchanged) {
    SerialObject big = samples::Rich();
    SerialStringList many(300, std::nullopt);
    many[0] = "first";
    many[150] = "com.maker.racer";
    // An empty text in the last used slot must not be taken for one of the nulls around it.
    many[299] = "";
    big.members[13].value = many;  // capacity 512: a null run of more than 255
    for (const SerialObject& o : {samples::Rich(), samples::Plain(), samples::Empty(), big}) {
        auto back = BinaryFormatter::Deserialize(BinaryFormatter::Serialize(o));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, o);
    }
}

TEST(GameDataFile, EveryTruncationIsRefusedWithAReason) {
    for (const char* name : {"GameData_rich.dat", "GameData_plain.dat", "GameData_empty.dat"}) {
        const Bytes full = samples::Fixture(name);
        ASSERT_FALSE(full.empty()) << name;
        // Tries each shorter length, from no bytes up to all but the last one. Losing just the
        // final byte also counts as damage, because the stream must close with its end record.
        for (std::size_t n = 0; n < full.size(); ++n) {
            std::string error;
            EXPECT_FALSE(BinaryFormatter::Deserialize(Bytes(full.begin(), full.begin() + n), &error).has_value())
                << name << " cut at " << n;
            EXPECT_FALSE(error.empty()) << name << " cut at " << n;
        }
    }
}

TEST(GameDataFile, BitFlipsAndRandomDamageNeverBreakTheReader) {
    const Bytes full = samples::Fixture("GameData_rich.dat");
    ASSERT_FALSE(full.empty());
    // Every byte damaged twice: one bit (a different one from byte to byte), then all of them.
    for (std::size_t i = 0; i < full.size(); ++i)
        for (std::uint8_t mask : {static_cast<std::uint8_t>(1u << (i % 8)), std::uint8_t{0xFF}}) {
            // The bit moves with the position: byte 10 is changed with 1 << 2 = 4, then with 0xFF.
            // Neither mask is zero, so the byte really changes each time.
            Bytes b = full;
            b[i] ^= mask;
            ExpectCleanOutcome(b, "byte " + std::to_string(i) + " xor " + std::to_string(mask));
        }

    // Splices, deletions and extreme integers, from a fixed seed so a failure repeats.
    std::mt19937 rng(20260601);
    // Mostly values at the edge of a type: 0xFF and 0x100 on either side of the one-byte limit,
    // 0x7FFFFFFF and 0x80000000 as the largest and smallest signed integers, 0xFFFFFFFF as -1.
    const std::uint32_t extremes[] = {0, 1, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000, 0x10001};
    for (int round = 0; round < 1500; ++round) {
        Bytes b = full;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The check for an empty buffer is needed because deletions can use up the bytes, and the
        // remainder by b.size() below would then divide by zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = rng() % b.size();
            switch (rng() % 4) {
                case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
                // Removes 1 to 16 bytes, cut off at the end of the buffer.
                case 1: b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + rng() % 16)); break;
                case 2: {
                    const std::size_t from = rng() % b.size(), len = std::min<std::size_t>(b.size() - from, 1 + rng() % 64);
                    // The piece is copied out first, because a vector must not insert a range of
                    // its own elements into itself.
                    Bytes piece(b.begin() + from, b.begin() + from + len);
                    b.insert(b.begin() + at, piece.begin(), piece.end());
                    break;
                }
                default: {
                    const std::uint32_t v = extremes[rng() % std::size(extremes)];
                    // Lowest byte first, as the format stores its integers, so a hit on a count or
                    // an id replaces it with the chosen value. Near the end of the buffer just the
                    // bytes that fit are written.
                    for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
                }
            }
        }
        ExpectCleanOutcome(b, "round " + std::to_string(round));
    }
}

// ---------------------------------------------------------------------------------------------
// Hand-made streams: shapes the reader must accept, and hostile ones it must refuse.

namespace {

// A byte builder for [MS-NRBF] records of a tiny class R { string s; List<string> l; }.
struct Stream {
    // The methods append here and return the stream itself, so a record can be written as one
    // chain and the bytes lie in the order of the calls. Nothing is validated, which lets the
    // tests build broken streams.
    Bytes b;
    Stream& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Stream& i32(std::int32_t v) {
        // Lowest byte first: 1 becomes 01 00 00 00 and -1 becomes FF FF FF FF. The cast to
        // unsigned comes first so that shifting a negative number brings in no sign bits.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Stream& str(const std::string& s) {
        // The length goes first, 7 bits a byte from the low end, with the top bit set while more
        // follow: 300 is written as AC 02. The loop runs at least once, so an empty string still
        // gets its zero byte.
        std::uint32_t n = static_cast<std::uint32_t>(s.size());
        do {
            b.push_back(static_cast<std::uint8_t>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
            n >>= 7;
        } while (n);
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // For bytes the other methods would not produce, such as a false length prefix.
    Stream& raw(std::initializer_list<std::uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }

    static constexpr const char* kList =
        "System.Collections.Generic.List`1[[System.String, mscorlib, Version=4.0.0.0, Culture=neutral, "
        "PublicKeyToken=b77a5c561934e089]]";
    // Header, library 2 and the class record of R (id 1); the member values follow.
    Stream& begin(std::int32_t members = 2) {
        // The header names object 1 as the root. The library gets id 2, and the class record
        // refers to that id at its end, so the two numbers have to stay the same.
        u8(0).i32(1).i32(-1).i32(1).i32(0);
        u8(12).i32(2).str("Lib");
        // Names and types are written for two members whatever count is passed. The caller must
        // follow with one value for "s" and one for "l".
        u8(5).i32(1).str("R").i32(members).str("s").str("l").u8(1).u8(3).str(kList).i32(2);
        return *this;
    }
    Stream& listRecord(std::int32_t id, std::int32_t itemsId, std::int32_t size) {
        // A list is stored as an object with three members: the reference to its array, its size
        // and a version. The array itself has to be added separately under itemsId.
        u8(4).i32(id).str(kList).i32(3).str("_items").str("_size").str("_version").u8(6).u8(0).u8(0).u8(8).u8(8);
        // The last number fills _version and simply repeats the size.
        return u8(9).i32(itemsId).i32(size).i32(size);
    }
    // Writes just the head of a string array. The caller adds entries for exactly length slots,
    // where one null-run record can stand for several.
    Stream& array(std::int32_t id, std::int32_t length) { return u8(17).i32(id).i32(length); }
    Stream& end() { return u8(11); }
};

std::optional<SerialObject> Read(const Bytes& b, std::string* error = nullptr) { return BinaryFormatter::Deserialize(b, error); }

}  // namespace

TEST(GameDataFile, AcceptsForwardReferencesAndNullItems) {
    // The string member points forward into the list's array; a list without items is empty.
    Stream s;
    // The value of "s" is a reference to string 5, which is defined only inside the array further
    // on. It can therefore be settled only after the later records have been read.
    s.begin().u8(9).i32(5).u8(9).i32(3);
    s.listRecord(3, 4, 2);
    // Three slots but a list size of 2: the string, a reference to it, and a null that is spare
    // capacity. The result below has two entries.
    s.array(4, 3).u8(6).i32(5).str("shared").u8(9).i32(5).u8(10);
    s.end();
    std::string error;
    auto o = Read(s.b, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->className, "R");
    EXPECT_EQ(o->libraryName, "Lib");
    EXPECT_EQ(std::get<std::optional<std::string>>(*o->Find("s")), "shared");
    EXPECT_EQ(std::get<std::optional<SerialStringList>>(*o->Find("l")), (SerialStringList{"shared", "shared"}));

    Stream nullItems;
    nullItems.begin().u8(10).u8(9).i32(3);
    // Written out by hand because listRecord always puts a reference into _items, and this list
    // needs a null there.
    nullItems.u8(4).i32(3).str(Stream::kList).i32(3).str("_items").str("_size").str("_version").raw({6, 0, 0, 8, 8});
    nullItems.u8(10).i32(0).i32(0).end();
    o = Read(nullItems.b, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(std::get<std::optional<SerialStringList>>(*o->Find("l")), SerialStringList{});
}

// The expected fragment of the error text matters as much as the refusal: it shows that the stream
// failed for the intended reason and not through some other slip in the hand-made bytes.
TEST(GameDataFile, RefusesHostileStreams) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // A valid stream around one list: "s" is null, the list has id 3 and its array id 4. The size
    // is what the list claims to use and the length is the slots the array claims to have; entries
    // writes the slots.
    auto withList = [](std::int32_t size, std::int32_t length, auto entries) {
        Stream s;
        s.begin().u8(10).u8(9).i32(3).listRecord(3, 4, size).array(4, length);
        entries(s);
        return s.end().b;
    };
    std::vector<Case> cases;
    cases.push_back({"empty input", {}, "end of data"});
    cases.push_back({"not a stream", {'P', 'K', 3, 4}, "not a serialisation stream"});
    cases.push_back({"wrong version", Stream().u8(0).i32(1).i32(-1).i32(2).i32(0).end().b, "version"});
    // The header promises root object 1, but the end record follows at once.
    cases.push_back({"no root object", Stream().u8(0).i32(1).i32(-1).i32(1).i32(0).end().b, "root object"});
    // The count has to be refused for itself, before anything is reserved or read on the strength
    // of it.
    cases.push_back(
        {"huge member count",
         Stream().u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).str("L").u8(5).i32(1).str("R").i32(0x7FFFFFFF).end().b,
         "member count"});
    // The prefix FF FF 03 announces 127 + 127 * 128 + 3 * 16384 = 65535 bytes, and one byte
    // follows.
    cases.push_back({"string longer than the data",
                     Stream().u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).raw({0xFF, 0xFF, 0x03, 'a'}).b, "string longer"});
    // Five bytes of 7 bits are enough for a 32-bit length, so a fifth byte that still announces
    // another is refused.
    cases.push_back({"overlong length prefix",
                     Stream().u8(0).i32(1).i32(-1).i32(1).i32(0).u8(12).i32(2).raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}).b,
                     "prefix too long"});
    // A few bytes that claim over two billion empty slots. The null run matches the array length
    // exactly, so the length itself has to be the reason for the refusal.
    cases.push_back(
        {"huge array of nulls", withList(0, 0x7FFFFFFF, [](Stream& s) { s.u8(14).i32(0x7FFFFFFF); }), "array length"});
    cases.push_back({"null run past the end", withList(0, 4, [](Stream& s) { s.u8(13).u8(5); }), "null run"});
    // The second run fills the four slots correctly, which leaves the run of zero as the single
    // fault.
    cases.push_back({"empty null run", withList(0, 4, [](Stream& s) { s.u8(13).u8(0).u8(13).u8(4); }), "null run"});
    cases.push_back({"size beyond items", withList(5, 4, [](Stream& s) { s.u8(13).u8(4); }), "size larger"});
    cases.push_back({"negative size", withList(-1, 4, [](Stream& s) { s.u8(13).u8(4); }), "without items or size"});
    cases.push_back({"reference to nothing", withList(1, 1, [](Stream& s) { s.u8(9).i32(77); }), "not a string"});
    // The list's _items points to id 3, its own id. The object exists but is no string array.
    cases.push_back({"items are the list itself",
                     [] {
                         Stream s;
                         return s.begin().u8(10).u8(9).i32(3).listRecord(3, 3, 0).end().b;
                     }(),
                     "not a string array"});
    // The list already holds id 3 when the string claims it, and a later reference to 3 would have
    // two possible targets.
    cases.push_back({"id used twice", withList(1, 1, [](Stream& s) { s.u8(6).i32(3).str("x"); }), "used twice"});
    // This record type borrows its member description from an earlier object, here id 42, which
    // does not exist.
    cases.push_back({"class description unknown",
                     [] {
                         Stream s;
                         return s.begin().u8(10).u8(9).i32(3).u8(1).i32(3).i32(42).end().b;
                     }(),
                     "unknown class description"});
    // Both members are null, so the object is complete, and record type 7 stands where another
    // record or the end is expected.
    cases.push_back({"unsupported record",
                     [] {
                         Stream s;
                         return s.begin().u8(10).u8(10).u8(7).end().b;
                     }(),
                     "unsupported record type 7"});
    cases.push_back({"object member type",
                     Stream()
                         .u8(0)
                         .i32(1)
                         .i32(-1)
                         .i32(1)
                         .i32(0)
                         .u8(12)
                         .i32(2)
                         .str("L")
                         .u8(5)
                         .i32(1)
                         .str("R")
                         .i32(1)
                         .str("o")
                         .u8(2)
                         .i32(2)
                         .u8(10)
                         .end()
                         .b,
                     "unsupported member type 2"});
    // The last byte before the end record is the member's value, 2. The stream is otherwise well
    // formed.
    cases.push_back({"boolean not 0 or 1",
                     Stream()
                         .u8(0)
                         .i32(1)
                         .i32(-1)
                         .i32(1)
                         .i32(0)
                         .u8(12)
                         .i32(2)
                         .str("L")
                         .u8(5)
                         .i32(1)
                         .str("R")
                         .i32(1)
                         .str("b")
                         .u8(0)
                         .u8(1)
                         .i32(2)
                         .u8(2)
                         .end()
                         .b,
                     "invalid boolean"});
    // A correct stream with one more byte: the end record must be the last thing in the data.
    cases.push_back({"data after the end",
                     [] {
                         Stream s;
                         return s.begin().u8(10).u8(10).end().u8(0).b;
                     }(),
                     "after the end"});
    // The header names the list itself as root, id 3. It reads as a list but has no named members
    // to make a record from.
    cases.push_back({"root is a list",
                     [] {
                         Stream s;
                         s.u8(0).i32(3).i32(-1).i32(1).i32(0);
                         return s.listRecord(3, 4, 0).array(4, 0).end().b;
                     }(),
                     "not a record class"});
    // One long string referenced from every slot would expand a small file a thousandfold.
    cases.push_back({"expansion by references",
                     [] {
                         // The stream is about 370 KB: 40000 bytes of text and 65536 references of
                         // 5 bytes. Copied into each slot, the text would take 40000 * 65536
                         // bytes, over 2.6 GB, so the size has to be judged before the list is
                         // filled.
                         Stream s;
                         s.begin().u8(6).i32(9).str(std::string(40000, 'z')).u8(9).i32(3).listRecord(3, 4, 65536);
                         s.array(4, 65536);
                         for (int i = 0; i < 65536; ++i) s.u8(9).i32(9);
                         return s.end().b;
                     }(),
                     "too large"});

    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Read(c.bytes, &error).has_value()) << c.what;
        // Searches for a fragment, so the reader may add details such as a position without
        // breaking the test.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}
