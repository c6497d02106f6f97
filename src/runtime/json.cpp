/*
 * Holds the JsonValue accessors and converts between JsonValue and nlohmann's ordered_json, which
 * does the reading and writing of text. Parse checks the nesting depth, lets the library read,
 * then copies the tree with FromNl; Dump goes back through ToNl. The ordered variant keeps object
 * members in the order they were inserted. Reads of the wrong type return a default or an empty
 * container instead of failing, while array, object and set change the value's type to fit.
 */
#include <nlohmann/json.hpp>

#include "platform/json.h"

#include <algorithm>

namespace engine {
namespace {
using nl = nlohmann::ordered_json;

JsonValue FromNl(const nl& j) {
    switch (j.type()) {
        case nl::value_t::null: return {};
        case nl::value_t::boolean: return JsonValue(j.get<bool>());
        case nl::value_t::number_integer: return JsonValue(j.get<std::int64_t>());
        // The library reads non-negative integers as unsigned. Those above INT64_MAX do not fit
        // the signed integer kept here and become doubles, losing precision: 18446744073709551615
        // turns into about 1.8446744073709552e19.
        case nl::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(INT64_MAX) ? JsonValue(static_cast<double>(u))
                                                             : JsonValue(static_cast<std::int64_t>(u));
        }
        case nl::value_t::number_float: return JsonValue(j.get<double>());
        case nl::value_t::string: return JsonValue(j.get<std::string>());
        case nl::value_t::array: {
            JsonValue::Array a;
            a.reserve(j.size());
            for (const auto& e : j) a.push_back(FromNl(e));
            return JsonValue(std::move(a));
        }
        case nl::value_t::object: {
            JsonValue::Object o;
            o.reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) o.emplace_back(it.key(), FromNl(it.value()));
            return JsonValue(std::move(o));
        }
        default: return {};
    }
}

nl ToNl(const JsonValue& v) {
    if (v.isNull()) return nullptr;
    if (v.isBool()) return v.asBool();
    // Integers are picked out before the general number case, so they are written as integers and
    // keep all 64 bits.
    if (v.isInt()) return v.asInt();
    if (v.isNumber()) return v.asDouble();
    if (v.isString()) return v.asString();
    if (v.isArray()) {
        nl a = nl::array();
        for (const auto& e : v.asArray()) a.push_back(ToNl(e));
        return a;
    }
    nl o = nl::object();
    // Should a key occur twice, the later value replaces the earlier one and keeps its place.
    for (const auto& [k, e] : v.asObject()) o[k] = ToNl(e);
    return o;
}

// asArray and asObject return references, so the empty result for other types needs an object that
// outlives the call.
const JsonValue::Array kEmptyArray;
const JsonValue::Object kEmptyObject;
}  // namespace

std::int64_t JsonValue::asInt(std::int64_t def) const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) {
        // Casting a NaN or an out-of-range double to an integer is undefined, so these give def;
        // 9.2e18 lies just below 2^63. Other fractions are cut toward zero: -2.9 gives -2.
        if (*d != *d || *d >= 9.2e18 || *d <= -9.2e18) return def;
        return static_cast<std::int64_t>(*d);
    }
    return def;
}
double JsonValue::asDouble(double def) const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return def;
}
std::string JsonValue::asString(std::string_view def) const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::string(def);
}
const JsonValue::Array& JsonValue::asArray() const {
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    return kEmptyArray;
}
const JsonValue::Object& JsonValue::asObject() const {
    if (auto* o = std::get_if<Object>(&v_)) return *o;
    return kEmptyObject;
}
// Any value that is not an array is discarded and replaced by an empty one; object does the same
// for objects.
JsonValue::Array& JsonValue::array() {
    if (!isArray()) v_ = Array{};
    return std::get<Array>(v_);
}
JsonValue::Object& JsonValue::object() {
    if (!isObject()) v_ = Object{};
    return std::get<Object>(v_);
}
// Searches in order, so the cost grows with the member count. Null means either a missing key or a
// value that is not an object.
const JsonValue* JsonValue::find(std::string_view key) const {
    if (auto* o = std::get_if<Object>(&v_))
        for (const auto& [k, v] : *o)
            if (k == key) return &v;
    return nullptr;
}
// Replaces a member in place, keeping its position, or appends a new one. Called on a non-object,
// it first turns it into an empty object through object().
JsonValue& JsonValue::set(std::string key, JsonValue value) {
    for (auto& [k, v] : object())
        if (k == key) {
            v = std::move(value);
            return v;
        }
    object().emplace_back(std::move(key), std::move(value));
    return object().back().second;
}
std::size_t JsonValue::size() const {
    if (auto* a = std::get_if<Array>(&v_)) return a->size();
    if (auto* o = std::get_if<Object>(&v_)) return o->size();
    return 0;
}

// Counts brackets in one pass without recursion, skipping those inside strings: [{"a":"]"}] gives
// 2. The text is not validated here.
int JsonValue::NestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::optional<JsonValue> JsonValue::Parse(std::string_view text) {
    // The reader recurses per nesting level; outside input must not be able to exhaust the stack.
    if (NestingDepth(text) > kMaxDepth) return std::nullopt;
    // The last argument turns exceptions off; malformed text yields a discarded value instead.
    nl j = nl::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return FromNl(j);
}

// A negative indent writes everything on one line. The replace handler substitutes U+FFFD for
// invalid UTF-8, where the default would throw.
std::string JsonValue::Dump(int indent) const { return ToNl(*this).dump(indent, ' ', false, nl::error_handler_t::replace); }

}  // namespace engine
