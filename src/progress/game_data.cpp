/*
 * Converts the game data record to and from two forms with different rules. The JSON form is
 * lenient and loses a little: absent texts and lists come out empty, and the private purchase list
 * is left out, so a caller rebuilding a record from text has to carry that list over with
 * KeepPrivateListOf. The serial form keeps absent values and the private list, and reading it back
 * is strict: one unknown, repeated, missing or mistyped member refuses the whole object. Field
 * names are spelled out in each direction, so a new or renamed field has to be changed in all of
 * them together.
 */
#include "progress/game_data.h"

#include <array>

#include "platform/json.h"

using engine::JsonValue;
using engine::SerialObject;
using engine::SerialStringList;
using engine::SerialValue;

std::string JsonDateTime::ToJson() const {
    JsonValue o = JsonValue::MakeObject();
    o.set("value", value);
    return o.Dump();
}

std::optional<JsonDateTime> JsonDateTime::FromJson(std::string_view text) {
    auto parsed = JsonValue::Parse(text);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    JsonDateTime d;
    engine::json::Get(*parsed, "value", d.value);
    return d;
}

namespace {

// JSON output does not tell absent from empty: a field without a value is written as "" and comes
// back from GetText as a present, empty string.
void PutText(JsonValue& o, std::string_view name, const std::optional<std::string>& text) {
    o.set(std::string(name), text.value_or(""));
}

// As with texts, an absent list is written as [] and comes back as a present list with no entries.
void PutList(JsonValue& o, std::string_view name, const std::optional<std::vector<std::string>>& list) {
    o.set(std::string(name), engine::json::Of(list.value_or(std::vector<std::string>{})));
}

// Only a JSON string replaces the field. A number, a null or a missing member leaves it as it was,
// which for the fresh record in FromJson means absent.
void GetText(const JsonValue& o, std::string_view name, std::optional<std::string>& field) {
    if (const JsonValue* v = o.find(name); v && v->isString()) field = v->asString();
}

// The type is checked first because the field must stay absent when the member is missing or not
// an array; an empty array still makes it present.
void GetList(const JsonValue& o, std::string_view name, std::optional<std::vector<std::string>>& field) {
    if (const JsonValue* v = o.find(name); v && v->isArray()) {
        std::vector<std::string> list;
        engine::json::Get(o, name, list);
        field = std::move(list);
    }
}

// Absent stays absent here, unlike in the JSON form, so the file can tell "no list" from "empty
// list".
std::optional<SerialStringList> ToSerialList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    return SerialStringList(list->begin(), list->end());
}

std::optional<std::vector<std::string>> FromSerialList(const std::optional<SerialStringList>& list) {
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(list->size());
    // A null entry has no meaning in a list of package ids; it reads as an empty one.
    for (const auto& entry : *list) out.push_back(entry.value_or(""));
    return out;
}

}  // namespace

// The keys must match those in FromJson letter for letter, odd spellings included; a key changed
// on one side only would make that field silently fall back to its default on reading.
std::string GameData::ToJson() const {
    JsonValue o = JsonValue::MakeObject();
    o.set("NoadsPurchased", NoadsPurchased);
    o.set("isPromoCodeApplied", isPromoCodeApplied);
    o.set("isRated", isRated);
    o.set("IsSubscription50Purchased", IsSubscription50Purchased);
    PutText(o, "SubScriptionExpiryDate", SubScriptionExpiryDate);
    PutText(o, "GoldSubScriptionExpiryDate", GoldSubScriptionExpiryDate);
    PutText(o, "DiamondSubScriptionExpiryDate", DiamondSubScriptionExpiryDate);
    PutText(o, "PlatinumSubScriptionExpiryDate", PlatinumSubScriptionExpiryDate);
    PutText(o, "lastBenfitGivenDate", lastBenfitGivenDate);
    PutText(o, "GoldlastBenfitGivenDate", GoldlastBenfitGivenDate);
    PutText(o, "DiamondlastBenfitGivenDate", DiamondlastBenfitGivenDate);
    PutText(o, "PlatinumlastBenfitGivenDate", PlatinumlastBenfitGivenDate);
    o.set("SubscriptionType", SubscriptionType);
    PutList(o, "miniMoregames", miniMoregames);
    o.set("miniMoregamesVersion", miniMoregamesVersion);
    return o.Dump();
}

// Starts from a default record and overwrites what the text supplies, so text written before a
// field existed still loads.
std::optional<GameData> GameData::FromJson(std::string_view text) {
    auto parsed = JsonValue::Parse(text);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JsonValue& o = *parsed;
    GameData d;
    engine::json::Get(o, "NoadsPurchased", d.NoadsPurchased);
    engine::json::Get(o, "isPromoCodeApplied", d.isPromoCodeApplied);
    engine::json::Get(o, "isRated", d.isRated);
    engine::json::Get(o, "IsSubscription50Purchased", d.IsSubscription50Purchased);
    GetText(o, "SubScriptionExpiryDate", d.SubScriptionExpiryDate);
    GetText(o, "GoldSubScriptionExpiryDate", d.GoldSubScriptionExpiryDate);
    GetText(o, "DiamondSubScriptionExpiryDate", d.DiamondSubScriptionExpiryDate);
    GetText(o, "PlatinumSubScriptionExpiryDate", d.PlatinumSubScriptionExpiryDate);
    GetText(o, "lastBenfitGivenDate", d.lastBenfitGivenDate);
    GetText(o, "GoldlastBenfitGivenDate", d.GoldlastBenfitGivenDate);
    GetText(o, "DiamondlastBenfitGivenDate", d.DiamondlastBenfitGivenDate);
    GetText(o, "PlatinumlastBenfitGivenDate", d.PlatinumlastBenfitGivenDate);
    engine::json::Get(o, "SubscriptionType", d.SubscriptionType);
    GetList(o, "miniMoregames", d.miniMoregames);
    engine::json::Get(o, "miniMoregamesVersion", d.miniMoregamesVersion);
    return d;
}

// The order of these members is the order in which FromSerialObject takes its values, because the
// layout there is built from this method. A new field therefore needs a line here, a larger array
// there and a matching read at the same position.
SerialObject GameData::ToSerialObject() const {
    SerialObject o;
    o.className = std::string(kClassName);
    o.libraryName = std::string(kLibraryName);
    o.members.reserve(16);
    o.Add("NoadsPurchased", NoadsPurchased)
        .Add("isPromoCodeApplied", isPromoCodeApplied)
        .Add("isRated", isRated)
        .Add("IsSubscription50Purchased", IsSubscription50Purchased)
        .Add("SubScriptionExpiryDate", SubScriptionExpiryDate)
        .Add("GoldSubScriptionExpiryDate", GoldSubScriptionExpiryDate)
        .Add("DiamondSubScriptionExpiryDate", DiamondSubScriptionExpiryDate)
        .Add("PlatinumSubScriptionExpiryDate", PlatinumSubScriptionExpiryDate)
        .Add("lastBenfitGivenDate", lastBenfitGivenDate)
        .Add("GoldlastBenfitGivenDate", GoldlastBenfitGivenDate)
        .Add("DiamondlastBenfitGivenDate", DiamondlastBenfitGivenDate)
        .Add("PlatinumlastBenfitGivenDate", PlatinumlastBenfitGivenDate)
        .Add("SubscriptionType", SubscriptionType)
        .Add("PurchasedNonConsumableProducts", ToSerialList(PurchasedNonConsumableProducts))
        .Add("miniMoregames", ToSerialList(miniMoregames))
        .Add("miniMoregamesVersion", miniMoregamesVersion);
    return o;
}

// Works in two passes: the first sorts the stored members into layout order and checks them, the
// second copies them into a record. `error` may be null and is written only on failure.
std::optional<GameData> GameData::FromSerialObject(const SerialObject& object, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<GameData> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Only the class name decides whether the object is accepted; the library name is not
    // compared.
    if (object.className != kClassName) return fail("the stored object is a " + object.className + ", not a GameData");

    // Member layout, taken from a default record so the two can never disagree.
    static const SerialObject layout = GameData().ToSerialObject();
    // One slot for each layout position, pointing into `object` rather than copying. If the file
    // stores isRated first, its value still lands in found[2], its place in the layout.
    std::array<const SerialValue*, 16> found{};
    for (const auto& m : object.members) {
        std::size_t i = 0;
        while (i < layout.members.size() && layout.members[i].name != m.name) ++i;
        if (i == layout.members.size()) return fail("unknown member " + m.name);
        if (found[i]) return fail("member " + m.name + " stored twice");
        // Compares which kind of value is held, not the value itself, so an absent text matches a
        // present one. The std::get calls below rely on this check: they would throw on another
        // kind.
        if (m.value.index() != layout.members[i].value.index()) return fail("member " + m.name + " has the wrong type");
        found[i] = &m.value;
    }
    // Unknown and repeated names were refused above, so with no slot empty the object has exactly
    // the members of the layout.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!found[i]) return fail("member " + layout.members[i].name + " is missing");

    using OptText = std::optional<std::string>;
    using OptList = std::optional<SerialStringList>;
    std::size_t i = 0;
    // Each call moves on by one slot, so the reads below must stay in layout order: after four
    // flags and eight dates, the thirteenth call gives SubscriptionType. One call to a statement
    // keeps that order fixed.
    auto next = [&]() -> const SerialValue& { return *found[i++]; };
    GameData d;
    d.NoadsPurchased = std::get<bool>(next());
    d.isPromoCodeApplied = std::get<bool>(next());
    d.isRated = std::get<bool>(next());
    d.IsSubscription50Purchased = std::get<bool>(next());
    d.SubScriptionExpiryDate = std::get<OptText>(next());
    d.GoldSubScriptionExpiryDate = std::get<OptText>(next());
    d.DiamondSubScriptionExpiryDate = std::get<OptText>(next());
    d.PlatinumSubScriptionExpiryDate = std::get<OptText>(next());
    d.lastBenfitGivenDate = std::get<OptText>(next());
    d.GoldlastBenfitGivenDate = std::get<OptText>(next());
    d.DiamondlastBenfitGivenDate = std::get<OptText>(next());
    d.PlatinumlastBenfitGivenDate = std::get<OptText>(next());
    d.SubscriptionType = std::get<std::int32_t>(next());
    // The purchase list comes back only by this route, since FromJson never sets it.
    d.PurchasedNonConsumableProducts = FromSerialList(std::get<OptList>(next()));
    d.miniMoregames = FromSerialList(std::get<OptList>(next()));
    d.miniMoregamesVersion = std::get<std::int32_t>(next());
    return d;
}
