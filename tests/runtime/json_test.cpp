#include <gtest/gtest.h>

#include <string>

#include "platform/json.h"

using engine::JsonValue;

TEST(Json, KeepsMemberOrderAndReadsFieldsTolerantly) {
    auto v = JsonValue::Parse(R"({"b":1,"a":"x","list":["p","q"],"n":2.0,"bad":true})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Dump(), R"({"b":1,"a":"x","list":["p","q"],"n":2.0,"bad":true})");
    int b = 0, bad = 7;
    std::string a;
    std::vector<std::string> list;
    engine::json::Get(*v, "b", b);
    engine::json::Get(*v, "a", a);
    engine::json::Get(*v, "list", list);
    engine::json::Get(*v, "bad", bad);  // wrong type: the field keeps its value
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, "x");
    EXPECT_EQ(list, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(bad, 7);
}

TEST(Json, RejectsWhatIsNotOneDocumentAndDeepNesting) {
    for (const char* text : {"", "{", "{} {}", "[1,]", "nul"}) EXPECT_FALSE(JsonValue::Parse(text)) << text;
    EXPECT_TRUE(JsonValue::Parse(std::string(200, '[') + std::string(200, ']')));
    EXPECT_FALSE(JsonValue::Parse(std::string(100000, '['))) << "deep nesting is refused, not a stack overflow";
    EXPECT_TRUE(JsonValue::Parse("\"" + std::string(1000, '[') + "\"")) << "brackets inside a string do not count";
}

TEST(Json, ATextParsedAgainGivesTheSameDocumentAndEachTextItsOwn) {
    // Texts of the same length that differ in one place, and a bad one, each read twice in turn.
    const std::string texts[] = {R"({"a":1,"b":[2,3]})", R"({"a":1,"b":[2,4]})", R"({"a":1,"b":[2,3})", R"({"c":1,"b":[2,3]})"};
    const char* dumps[] = {R"({"a":1,"b":[2,3]})", R"({"a":1,"b":[2,4]})", nullptr, R"({"c":1,"b":[2,3]})"};
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            auto v = JsonValue::Parse(texts[i]);
            if (!dumps[i]) {
                EXPECT_FALSE(v) << texts[i];
                continue;
            }
            ASSERT_TRUE(v) << texts[i];
            EXPECT_EQ(v->Dump(), dumps[i]) << "round " << round;
        }
    // A document handed out is the caller's own: changing it changes no later parse.
    auto first = JsonValue::Parse(texts[0]);
    ASSERT_TRUE(first);
    *first = JsonValue(std::int64_t{5});
    EXPECT_EQ(JsonValue::Parse(texts[0])->Dump(), dumps[0]);
}
