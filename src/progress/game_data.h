#pragma once
// The local game data record: purchases, subscriptions, the rated flag and the cross-promotion
// list, kept apart from the preferences. GameDataHandler owns the one live instance; other
// subsystems change its fields directly. The same record travels as JSON text (cloud copy)
// and as one serialised object in the local file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/serializer.h"

// A point in time as a Windows file time (100 ns ticks since 1601-01-01 UTC). The record's
// date fields hold its JSON text, {"value":<ticks>}.
struct JsonDateTime {
    std::int64_t value = 0;

    JsonDateTime() = default;
    // Stores the date-time's UTC file time.
    JsonDateTime(engine::DateTime dateTime) : value(dateTime.ToFileTimeUtc()) {}  // NOLINT: converts like the date it stands for
    // The UTC date-time of the file time.
    [[nodiscard]] engine::DateTime ToDateTime() const { return engine::DateTime::FromFileTimeUtc(value); }
    operator engine::DateTime() const { return ToDateTime(); }  // NOLINT

    [[nodiscard]] std::string ToJson() const;
    // Nothing when the text is not a JSON object; a missing "value" leaves 0.
    static std::optional<JsonDateTime> FromJson(std::string_view text);
};

class GameData {
public:
    bool NoadsPurchased = false;
    bool isPromoCodeApplied = false;
    bool isRated = false;
    bool IsSubscription50Purchased = false;
    std::optional<std::string> SubScriptionExpiryDate;
    std::optional<std::string> GoldSubScriptionExpiryDate;
    std::optional<std::string> DiamondSubScriptionExpiryDate;
    std::optional<std::string> PlatinumSubScriptionExpiryDate;
    std::optional<std::string> lastBenfitGivenDate;
    std::optional<std::string> GoldlastBenfitGivenDate;
    std::optional<std::string> DiamondlastBenfitGivenDate;
    std::optional<std::string> PlatinumlastBenfitGivenDate;
    std::int32_t SubscriptionType = 0;

private:
    std::optional<std::vector<std::string>> PurchasedNonConsumableProducts;

public:
    std::optional<std::vector<std::string>> miniMoregames;
    std::int32_t miniMoregamesVersion = 0;

    // The class name and library recorded in the file.
    static constexpr std::string_view kClassName = "GameData";
    static constexpr std::string_view kLibraryName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

    // Public fields in declaration order; an absent text is written as "" and an absent list
    // as []. The private list takes no part.
    [[nodiscard]] std::string ToJson() const;
    // A new record with the members found in `text` (a missing or mistyped member keeps its
    // default); nothing when the text is not a JSON object.
    static std::optional<GameData> FromJson(std::string_view text);

    // Takes over the private purchase list of `stored`, which the JSON text form leaves out: a
    // record rebuilt from its text keeps what the file held.
    void KeepPrivateListOf(const GameData& stored) { PurchasedNonConsumableProducts = stored.PurchasedNonConsumableProducts; }

    // All 16 fields, private list included, for the file.
    [[nodiscard]] engine::SerialObject ToSerialObject() const;
    // Nothing (with the reason in `error`) unless `object` is a GameData with exactly these
    // members and types; their order does not matter, as members are matched by name.
    static std::optional<GameData> FromSerialObject(const engine::SerialObject& object, std::string* error = nullptr);

    bool operator==(const GameData&) const = default;
};
