/*
 * Turns Graph JSON answers into plain records and checks strings taken from them. Both FromJson
 * functions run ReadData, which walks the "data" array and hands its objects to a reader; the
 * names of users pass through SocialName on the way. Input that does not fit gives an empty or
 * shorter result, so callers need no error path.
 */
#include "social/graph_records.h"

#include <algorithm>

#include "platform/json.h"
#include "platform/log.h"

namespace {

using engine::JsonValue;

std::string Text(const JsonValue& o, std::string_view key) {
    std::string s;
    engine::json::Get(o, key, s);
    return s;
}

User ReadUser(const JsonValue& o) { return {SocialName(Text(o, "name")), Text(o, "id")}; }

template <class Entry, class Read>
std::vector<Entry> ReadData(std::string_view text, Read read, const char* what) {
    std::vector<Entry> out;
    const std::optional<JsonValue> doc = JsonValue::Parse(text);
    if (!doc || !doc->isObject()) {
        // Empty text is how callers pass on a failed request they have logged already, so it gives
        // no second message.
        if (!text.empty()) engine::Debug::LogError(std::string("Facebook: the ") + what + " answer is not a JSON object");
        return out;
    }
    const JsonValue* data = doc->find("data");
    if (!data || !data->isArray()) return out;
    for (const JsonValue& e : data->asArray()) {
        // The test comes before the push, so an array of exactly kMaxEntries entries is read whole
        // without a message; skipped non-objects do not count towards the limit.
        if (out.size() == graph::kMaxEntries) {
            engine::Debug::LogError(std::string("Facebook: the ") + what + " answer holds more than " +
                                    std::to_string(graph::kMaxEntries) + " entries; the rest are not read");
            break;
        }
        if (e.isObject()) out.push_back(read(e));
    }
    return out;
}

}  // namespace

std::string SocialName(std::string_view raw) {
    std::string out;
    out.reserve(std::min(raw.size(), kMaxNameBytes));
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) continue;
        // C1 controls, U+0080 to U+009F, are 0xC2 0x80 to 0xC2 0x9F in UTF-8 (also when a removed
        // character stood between the two bytes).
        if (c >= 0x80 && c <= 0x9F && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
            // For example 0xC2 0x85 loses both bytes, as the 0x85 takes back the 0xC2 already
            // written, while 0xC3 0x85 stays because the byte before is not 0xC2.
            out.pop_back();
            continue;
        }
        out += ch;
    }
    if (out.size() > kMaxNameBytes) {
        // out[cut] is the first byte to go. While it is a continuation byte the cut moves back
        // towards the lead byte: a three-byte character that begins one byte before the limit
        // moves it back by one and is dropped whole.
        std::size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        engine::Debug::LogError("A name of " + std::to_string(out.size()) + " bytes is cut to " + std::to_string(cut));
        out.resize(cut);
    }
    return out;
}

FacebookFriends FacebookFriends::FromJson(std::string_view text) { return {ReadData<User>(text, ReadUser, "friends")}; }

AppRequests AppRequests::FromJson(std::string_view text) {
    return {ReadData<AppRequest>(
        text,
        [](const JsonValue& o) {
            AppRequest r;
            if (const JsonValue* a = o.find("application"); a && a->isObject())
                r.application = {Text(*a, "id"), Text(*a, "name"), Text(*a, "category"), Text(*a, "link")};
            r.created_time = Text(o, "created_time");
            r.data = Text(o, "data");
            if (const JsonValue* f = o.find("from"); f && f->isObject()) r.from = ReadUser(*f);
            if (const JsonValue* t = o.find("to"); t && t->isObject()) r.to = ReadUser(*t);
            r.id = Text(o, "id");
            r.message = Text(o, "message");
            return r;
        },
        "app requests")};
}

namespace graph {

// Ids become part of Graph paths, so characters such as / ? and & must not pass. The ranges are
// spelled out, which keeps the test independent of the locale.
bool IsObjectId(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string PictureUrl(std::string_view rawJson) {
    std::string url;
    if (const std::optional<JsonValue> doc = JsonValue::Parse(rawJson); doc && doc->isObject()) {
        if (const JsonValue* data = doc->find("data"); data && data->isObject()) engine::json::Get(*data, "url", url);
    } else {
        engine::Debug::LogError("Facebook: the picture answer is not a JSON object");
        return "";
    }
    if (url.empty()) return "";
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        engine::Debug::LogError("Facebook: refusing the picture address \"" + url.substr(0, 80) +
                                "\": only http and https addresses are downloaded");
        return "";
    }
    return url;
}

}  // namespace graph
