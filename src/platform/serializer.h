#pragma once
// The binary object serialiser: one object of a plain record class, written and read in the
// .NET binary serialisation format [MS-NRBF], so a save file stays readable by (and from) a
// .NET BinaryFormatter holding a class of the same name and members.
//
// Game code describes its record as a neutral SerialObject (class name, library name and
// ordered named members) and never sees the format. Supported member types are the ones a
// plain record of ours needs: bool, 32- and 64-bit integers, strings (or null) and lists of
// strings (List<string>, or null; entries may be null).
//
// Reading is strict and never trusts the input: only the record shapes this kind of object
// produces are accepted, every length and count is checked against the bytes present, no
// type is ever loaded, and anything else is refused with a reason instead of a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/files.h"

namespace engine {

// A list of strings as stored: entries may be null.
using SerialStringList = std::vector<std::optional<std::string>>;

// A member's value; its alternative is also its declared type, so a null string and a null
// list are still told apart (the stream records each member's type).
using SerialValue = std::variant<bool, std::int32_t, std::int64_t, std::optional<std::string>, std::optional<SerialStringList>>;

struct SerialMember {
    std::string name;
    SerialValue value;
    bool operator==(const SerialMember&) const = default;
};

struct SerialObject {
    std::string className;              // e.g. "GameData"
    std::string libraryName;            // the assembly the class is recorded as living in
    std::vector<SerialMember> members;  // in declaration order

    SerialObject& Add(std::string name, SerialValue value) {
        members.push_back({std::move(name), std::move(value)});
        return *this;
    }
    // The first member with this name, or nothing.
    [[nodiscard]] const SerialValue* Find(std::string_view name) const {
        for (const auto& m : members)
            if (m.name == name) return &m.value;
        return nullptr;
    }
    bool operator==(const SerialObject&) const = default;
};

class BinaryFormatter {
public:
    // The whole stream for `object` as .NET writes it: equal strings stored once, lists as
    // List<string> with the capacity a list grown one entry at a time would have.
    [[nodiscard]] static Bytes Serialize(const SerialObject& object);
    // The object, or nothing (with the reason in `error`, when given) for anything that is not
    // one complete stream of a supported object.
    [[nodiscard]] static std::optional<SerialObject> Deserialize(const Bytes& bytes, std::string* error = nullptr);

    // Reader limits, far above what a record of ours holds (a handful of short entries): the
    // longest list capacity accepted, and the most memory the strings and list entries of one
    // read object may take.
    static constexpr std::int32_t kMaxListLength = 1 << 16;
    static constexpr std::size_t kMaxObjectBytes = std::size_t{16} << 20;
    // The longest stream accepted; a caller reading one from a file needs no more than this.
    static constexpr std::size_t kMaxStreamBytes = std::size_t{16} << 20;
};

}  // namespace engine
