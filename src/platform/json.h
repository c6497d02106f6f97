#pragma once
// JSON for game code: a plain value tree (objects keep member order), a tolerant reader and a
// writer. Records map themselves field by field with the Get/Set helpers below, in the
// engine's conventions: public fields in declaration order; on reading, a missing member (or
// one of the wrong type) leaves the field at its default.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;  // in document order

    JsonValue() = default;  // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    JsonValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    JsonValue(std::int64_t i) : v_(i) {}
    JsonValue(double d) : v_(d) {}
    JsonValue(const char* s) : v_(std::string(s)) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(Array a) : v_(std::move(a)) {}
    JsonValue(Object o) : v_(std::move(o)) {}
    static JsonValue MakeObject() { return JsonValue(Object{}); }
    static JsonValue MakeArray() { return JsonValue(Array{}); }

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    [[nodiscard]] bool isBool() const { return std::holds_alternative<bool>(v_); }
    [[nodiscard]] bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    [[nodiscard]] bool isNumber() const { return isInt() || std::holds_alternative<double>(v_); }
    [[nodiscard]] bool isString() const { return std::holds_alternative<std::string>(v_); }
    [[nodiscard]] bool isArray() const { return std::holds_alternative<Array>(v_); }
    [[nodiscard]] bool isObject() const { return std::holds_alternative<Object>(v_); }

    [[nodiscard]] bool asBool(bool def = false) const { return isBool() ? std::get<bool>(v_) : def; }
    [[nodiscard]] std::int64_t asInt(std::int64_t def = 0) const;  // integers, and reals truncated
    [[nodiscard]] double asDouble(double def = 0) const;
    [[nodiscard]] std::string asString(std::string_view def = {}) const;  // strings only
    [[nodiscard]] const Array& asArray() const;                           // empty for non-arrays
    [[nodiscard]] const Object& asObject() const;                         // empty for non-objects
    Array& array();                                                       // turns a null into an empty array
    Object& object();                                                     // turns a null into an empty object

    // Object access: the first member with this name, or nothing.
    [[nodiscard]] const JsonValue* find(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Sets (replacing) a member; turns a null into an object.
    JsonValue& set(std::string key, JsonValue value);
    void push_back(JsonValue value) { array().push_back(std::move(value)); }
    [[nodiscard]] std::size_t size() const;

    bool operator==(const JsonValue&) const = default;

    // Nothing when the text is not one complete JSON document, or nests deeper than kMaxDepth.
    static std::optional<JsonValue> Parse(std::string_view text);
    static constexpr int kMaxDepth = 256;
    // The deepest nesting of objects and arrays in `text`, counted outside strings.
    static int NestingDepth(std::string_view text);
    // Compact text; invalid UTF-8 in strings is replaced, never a failure.
    [[nodiscard]] std::string Dump(int indent = -1) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> v_;
};

// Field mapping helpers for records: read a member into a field only when it has a usable type.
namespace json {
inline void Get(const JsonValue& o, std::string_view k, bool& f) {
    if (auto* v = o.find(k); v && v->isBool()) f = v->asBool();
}
inline void Get(const JsonValue& o, std::string_view k, int& f) {
    if (auto* v = o.find(k); v && v->isNumber()) f = static_cast<int>(v->asInt());
}
inline void Get(const JsonValue& o, std::string_view k, std::int64_t& f) {
    if (auto* v = o.find(k); v && v->isNumber()) f = v->asInt();
}
inline void Get(const JsonValue& o, std::string_view k, float& f) {
    if (auto* v = o.find(k); v && v->isNumber()) f = static_cast<float>(v->asDouble());
}
inline void Get(const JsonValue& o, std::string_view k, double& f) {
    if (auto* v = o.find(k); v && v->isNumber()) f = v->asDouble();
}
inline void Get(const JsonValue& o, std::string_view k, std::string& f) {
    if (auto* v = o.find(k); v && v->isString()) f = v->asString();
}
inline void Get(const JsonValue& o, std::string_view k, std::vector<std::string>& f) {
    if (auto* v = o.find(k); v && v->isArray()) {
        f.clear();
        for (const auto& e : v->asArray()) f.push_back(e.asString());
    }
}
inline void Get(const JsonValue& o, std::string_view k, std::vector<int>& f) {
    if (auto* v = o.find(k); v && v->isArray()) {
        f.clear();
        for (const auto& e : v->asArray()) f.push_back(static_cast<int>(e.asInt()));
    }
}
inline JsonValue Of(const std::vector<std::string>& list) {
    JsonValue a = JsonValue::MakeArray();
    for (const auto& s : list) a.push_back(s);
    return a;
}
inline JsonValue Of(const std::vector<int>& list) {
    JsonValue a = JsonValue::MakeArray();
    for (int i : list) a.push_back(i);
    return a;
}
}  // namespace json

}  // namespace engine
