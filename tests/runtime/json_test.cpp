/*
 * Checks the JSON parser from both sides: a sample document survives Parse and Dump unchanged and
 * its fields are read through Get, while malformed or too deeply nested text gives an empty
 * result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json.h"

using engine::JsonValue;

TEST(Json, KeepsMemberOrderAndReadsFieldsTolerantly) {
    auto v = JsonValue::Parse(R"({"b":1,"a":"x","list":["p","q"],"n":2.0,"bad":true})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Dump(), R"({"b":1,"a":"x","list":["p","q"],"n":2.0,"bad":true})");
    // Starting bad at 7 tells an untouched field from one that true had turned into 1.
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
