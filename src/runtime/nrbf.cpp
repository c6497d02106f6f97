// [MS-NRBF] writer and reader for one record object (platform/serializer.h).
//
// The writer reproduces the record sequence .NET's BinaryFormatter emits for a class of
// primitives, strings and List<string> members, ids included: the root class record with
// strings inline (each distinct string once, later uses as references), lists as forward
// references written after the root, then their item arrays, then MessageEnd.
//
// The reader is a flat loop over records into an id table; references (forward ones too) are
// resolved afterwards with a fixed depth (record -> list -> array -> string), so no input can
// deepen recursion. Parsing allocates in proportion to the bytes actually consumed; the two
// ways a few bytes can stand for much more (null runs, many references to one large string)
// are capped by the list length limit and by a budget on the resolved object's size.
#include <limits>
#include <unordered_map>

#include "platform/serializer.h"

namespace engine {
namespace {

// The byte that opens each record. The reader's main loop takes the library, class, array and end
// records; string, reference and null records are accepted only where a member value or an array
// entry is expected.
enum Record : std::uint8_t {
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kBinaryObjectString = 6,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySingleString = 17,
};

// How a member is declared in a class record. The writer uses kPrimitive, kString, kSystemClass
// and kStringArray, and the reader refuses a class that declares a member of another kind.
enum BinaryType : std::uint8_t {
    kPrimitive = 0,
    kString = 1,
    kObject = 2,
    kSystemClass = 3,
    kClass = 4,
    kObjectArray = 5,
    kStringArray = 6,
    kPrimitiveArray = 7,
};

// The three primitives match the first three alternatives of SerialValue; the reader rejects other
// primitive codes, since it would not know how many bytes their values take.
enum Primitive : std::uint8_t { kBoolean = 1, kInt32 = 8, kInt64 = 9 };

constexpr std::string_view kListTypeName =
    "System.Collections.Generic.List`1[[System.String, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";
// Any version of the core library names the same list type.
constexpr std::string_view kListTypePrefix = "System.Collections.Generic.List`1[[System.String, mscorlib";

// substr stops at the end of a shorter name, which then simply compares unequal.
bool IsStringListType(std::string_view name) { return name.substr(0, kListTypePrefix.size()) == kListTypePrefix; }

// ---------------------------------------------------------------------------------------------
// Writer

class Writer {
public:
    Bytes out;

    void U8(std::uint8_t v) { out.push_back(v); }
    // Lowest byte first, whatever the byte order of the machine: 1 becomes 01 00 00 00. The cast
    // to unsigned keeps the shifts free of sign extension, so -1 becomes four FF bytes.
    void I32(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void I64(std::int64_t v) {
        auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    void String(std::string_view s) {
        auto n = static_cast<std::uint32_t>(s.size());
        // The length goes out in groups of seven bits, lowest first, with the top bit set while
        // more follow: 300 becomes AC 02. The loop tests at its end, so an empty string still gets
        // its single zero byte.
        do {
            std::uint8_t b = n & 0x7F;
            n >>= 7;
            if (n) b |= 0x80;
            out.push_back(b);
        } while (n);
        out.insert(out.end(), s.begin(), s.end());
    }
};

// Capacity of a List<T> filled by Add one entry at a time (empty, then 4, doubling).
std::int32_t GrownCapacity(std::size_t size) {
    // A list that never had an Add has no room at all. Otherwise five entries give a capacity of
    // 8, and WriteArray fills the three spare places with nulls.
    if (size == 0) return 0;
    std::size_t c = 4;
    while (c < size) c *= 2;
    return static_cast<std::int32_t>(c);
}

// Good for one object only: ids, known strings and queued lists build up in the fields, and Write
// moves the buffer out at the end. The queues hold pointers into the SerialObject, which therefore
// has to stay alive and unchanged until Write returns.
class StreamWriter {
public:
    Bytes Write(const SerialObject& object) {
        w_.out.reserve(1024);
        // The header names the root's id, so ids are handed out before the first byte is written:
        // 1 to the root, 2 to the library. Swapping these two calls would change both ids.
        const std::int32_t rootId = Identify({kRootKey, &object}, 0).first;
        const std::int32_t libraryId = Identify({kLibraryKey, &object.libraryName}, 0).first;
        w_.U8(kHeader);
        w_.I32(rootId);
        w_.I32(-1);  // no header objects
        w_.I32(1);
        w_.I32(0);
        w_.U8(kBinaryLibrary);
        w_.I32(libraryId);
        w_.String(object.libraryName);

        w_.U8(kClassWithMembersAndTypes);
        w_.I32(rootId);
        w_.String(object.className);
        w_.I32(static_cast<std::int32_t>(object.members.size()));
        // Names, type bytes and extra type information go out as three separate runs over all
        // members, not member by member. ReadClassWithMembersAndTypes reads them in the same three
        // runs.
        for (const auto& m : object.members) w_.String(m.name);
        for (const auto& m : object.members) w_.U8(BinaryTypeOf(m.value));
        for (const auto& m : object.members) {
            switch (m.value.index()) {
                case 0: w_.U8(kBoolean); break;
                case 1: w_.U8(kInt32); break;
                case 2: w_.U8(kInt64); break;
                case 4: w_.String(kListTypeName); break;
                default: break;  // strings carry no extra type information
            }
        }
        w_.I32(libraryId);
        // Values follow in the order of the names, since nothing in the stream ties a value to its
        // member but its position. A string is written in place, while a list leaves only a
        // reference here and is queued in lists_.
        for (const auto& m : object.members) WriteValue(m.value);

        // Lists follow the root in the order they were referenced, then their arrays.
        std::int32_t listClassId = 0;
        for (const auto& [id, list] : lists_) {
            // Ids start at 1, so 0 means no list has been written yet. The first list carries the
            // full class description; later ones give only their own id and the id of that first
            // list, whose description they share.
            if (listClassId == 0) {
                listClassId = id;
                w_.U8(kSystemClassWithMembersAndTypes);
                w_.I32(id);
                w_.String(kListTypeName);
                w_.I32(3);
                w_.String("_items");
                w_.String("_size");
                w_.String("_version");
                w_.U8(kStringArray);
                w_.U8(kPrimitive);
                w_.U8(kPrimitive);
                w_.U8(kInt32);
                w_.U8(kInt32);
            } else {
                w_.U8(kClassWithId);
                w_.I32(id);
                w_.I32(listClassId);
            }
            w_.U8(kMemberReference);
            // The array gets its id here but is written later, so list records come first and
            // arrays after them. Taking ids in this order, after those of the root's values, is
            // part of what fixes the numbering.
            w_.I32(ArrayIdFor(*list));
            w_.I32(static_cast<std::int32_t>(list->size()));
            w_.I32(static_cast<std::int32_t>(list->size()));  // _version: one change per Add
        }
        // WriteArray may add to strings_ but never to arrays_, so the loop's iterators stay valid.
        for (const auto& [id, list] : arrays_) WriteArray(id, list);
        w_.U8(kMessageEnd);
        return std::move(w_.out);
    }

private:
    // What an object id is given to: equal strings are one object, each list and each
    // non-empty item array its own, and all empty item arrays one shared object.
    enum KeyKind { kNone, kRootKey, kLibraryKey, kStringKey, kListKey, kArrayKey, kEmptyArrayKey };
    // The kind takes part in the comparison because an object and its first field can have the
    // same address.
    struct Key {
        KeyKind kind = kNone;
        const void* p = nullptr;
        bool operator==(const Key&) const = default;
    };

    // .NET numbers objects with one counter that advances on every object it is handed, new or
    // already written, except when it is handed the same object as just before. Following that
    // rule keeps our ids (and so our bytes) the same as its own.
    std::pair<std::int32_t, bool> Identify(Key key, std::int32_t known) {
        // The same thing twice in a row leaves the counter where it is. The second value is false,
        // which tells the caller to write a reference instead of the object.
        if (previous_.kind != kNone && key == previous_) return {previousId_, false};
        // The counter moves even for a known object, which leaves gaps. With root 1 and library 2,
        // the strings a, b, a, c get 3 and 4, then a reference to 3 that uses up 5, then 6. For a,
        // a, c the repeat costs nothing and c gets 4.
        const std::int32_t counted = nextId_++;
        const std::int32_t id = known ? known : counted;
        previous_ = key;
        previousId_ = id;
        return {id, known == 0};
    }

    // The indexes are the positions of the alternatives in SerialValue, so reordering them there
    // breaks this switch and the one in Write.
    static std::uint8_t BinaryTypeOf(const SerialValue& v) {
        switch (v.index()) {
            case 3: return kString;
            case 4: return kSystemClass;
            default: return kPrimitive;
        }
    }

    void WriteValue(const SerialValue& v) {
        if (auto* b = std::get_if<bool>(&v)) {
            w_.U8(*b ? 1 : 0);
        } else if (auto* i = std::get_if<std::int32_t>(&v)) {
            w_.I32(*i);
        } else if (auto* l = std::get_if<std::int64_t>(&v)) {
            w_.I64(*l);
        } else if (auto* s = std::get_if<std::optional<std::string>>(&v)) {
            WriteString(*s);
        } else if (auto* list = std::get_if<std::optional<SerialStringList>>(&v)) {
            if (!*list) {
                w_.U8(kObjectNull);
            } else {
                // Known is 0 because each list counts as an object of its own, even when its
                // contents equal another's. The pointer leads into the caller's object, not to a
                // copy.
                const std::int32_t id = Identify({kListKey, &**list}, 0).first;
                w_.U8(kMemberReference);
                w_.I32(id);
                lists_.emplace_back(id, &**list);
            }
        }
    }

    void WriteString(const std::optional<std::string>& s) {
        if (!s) {
            w_.U8(kObjectNull);
            return;
        }
        // The id stays 0 until the string is written, which Identify reads as new. The address of
        // the map's own key serves as identity: equal strings find the same node, and nodes of an
        // unordered_map do not move when it grows.
        auto [it, inserted] = strings_.try_emplace(*s, 0);
        const auto [id, isNew] = Identify({kStringKey, &it->first}, it->second);
        if (!isNew) {
            w_.U8(kMemberReference);
            w_.I32(id);
            return;
        }
        // Stored at the first writing, so that a later use of the same text, in a member or in a
        // list, becomes a reference.
        it->second = id;
        w_.U8(kBinaryObjectString);
        w_.I32(id);
        w_.String(*s);
    }

    // Empty lists share one zero-length array, as .NET's lists share their empty item array.
    std::int32_t ArrayIdFor(const SerialStringList& list) {
        if (list.empty()) {
            // Only the first empty list queues an array. Later ones get the same id back, though
            // the call may still advance the counter, just as for a repeated string.
            const auto [id, isNew] = Identify({kEmptyArrayKey, nullptr}, emptyArrayId_);
            if (isNew) {
                emptyArrayId_ = id;
                arrays_.emplace_back(id, &list);
            }
            return id;
        }
        const std::int32_t id = Identify({kArrayKey, &list}, 0).first;
        arrays_.emplace_back(id, &list);
        return id;
    }

    void WriteArray(std::int32_t id, const SerialStringList* list) {
        const std::int32_t capacity = GrownCapacity(list->size());
        w_.U8(kArraySingleString);
        w_.I32(id);
        w_.I32(capacity);
        // Counts nulls not yet written. A run becomes one record as soon as a string or the end of
        // the array closes it: one null has a record of its own, 2 to 255 fit a one-byte count,
        // and longer runs take a four-byte count.
        std::int32_t nulls = 0;
        auto flushNulls = [&] {
            if (nulls == 1) {
                w_.U8(kObjectNull);
            } else if (nulls > 1 && nulls < 256) {
                w_.U8(kObjectNullMultiple256);
                w_.U8(static_cast<std::uint8_t>(nulls));
            } else if (nulls >= 256) {
                w_.U8(kObjectNullMultiple);
                w_.I32(nulls);
            }
            nulls = 0;
        };
        for (const auto& entry : *list) {
            if (!entry) {
                ++nulls;
                continue;
            }
            // Pending nulls must go out before the string, or the string would land at too low an
            // index.
            flushNulls();
            WriteString(entry);
        }
        // Spare capacity is written as nulls and joins a run that ends the list. Six entries with
        // the last one null have a capacity of 8, so that null and the 2 spare places become a
        // single run of 3.
        nulls += capacity - static_cast<std::int32_t>(list->size());
        flushNulls();
    }

    Writer w_;
    std::int32_t nextId_ = 1;
    // The key and id of the latest Identify call, kept for its rule about the same object twice in
    // a row.
    Key previous_;
    std::int32_t previousId_ = 0;
    // 0 until the first empty list is met; Identify takes that as not yet known.
    std::int32_t emptyArrayId_ = 0;
    std::unordered_map<std::string, std::int32_t> strings_;
    std::vector<std::pair<std::int32_t, const SerialStringList*>> lists_;
    std::vector<std::pair<std::int32_t, const SerialStringList*>> arrays_;
};

// ---------------------------------------------------------------------------------------------
// Reader

struct MemberInfo {
    std::string name;
    std::uint8_t binaryType = 0;
    // Has a meaning only when binaryType is kPrimitive, just as typeName has one only for
    // kSystemClass.
    std::uint8_t primitive = 0;
    std::string typeName;  // system classes
};

struct ClassInfo {
    std::string name;
    std::vector<MemberInfo> members;
    std::int32_t libraryId = 0;  // 0: a system class (no library)
};

// An id as read from the stream. Nothing is checked when it is stored, because the object may come
// later; Lookup settles it once all records are in.
struct Reference {
    std::int32_t id;
};
using Slot = std::variant<std::monostate, bool, std::int32_t, std::int64_t, Reference>;

struct ClassObject {
    // An index into the reader's classes_ and not a pointer, since that vector can move its
    // elements as it grows. Objects read through kClassWithId share the index of the object they
    // name.
    std::size_t info = 0;
    // One slot for each member of the class, in the same order.
    std::vector<Slot> values;
};
struct StringObject {
    std::string value;
};
struct ArrayObject {
    std::int32_t length = 0;
    // Only places that hold a string are listed; an index that is missing here is null. A long run
    // of nulls thus takes no memory while parsing.
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;  // index, referenced string id
};
using Stored = std::variant<StringObject, ClassObject, ArrayObject>;

// Works in two stages. Read goes through the records once and files each object under its id,
// leaving references as plain numbers; Build then follows them from the root. Each instance reads
// one stream, and it keeps pointers into the given bytes, which must outlive it.
class StreamReader {
public:
    explicit StreamReader(const Bytes& bytes) : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    std::optional<SerialObject> Read() {
        if (!ReadHeader()) return std::nullopt;
        for (;;) {
            std::uint8_t type = 0;
            if (!U8(type)) return std::nullopt;
            bool ok = false;
            switch (type) {
                case kMessageEnd:
                    // The end record has to be the last byte, so a valid stream with something
                    // appended is refused.
                    if (p_ != end_) return Fail("data after the end of the stream");
                    return Build();
                case kBinaryLibrary: ok = ReadLibrary(); break;
                case kClassWithMembersAndTypes: ok = ReadClassWithMembersAndTypes(false); break;
                case kSystemClassWithMembersAndTypes: ok = ReadClassWithMembersAndTypes(true); break;
                case kClassWithId: ok = ReadClassWithId(); break;
                case kArraySingleString: ok = ReadStringArray(); break;
                default: return Fail("unsupported record type " + std::to_string(type));
            }
            if (!ok) return std::nullopt;
        }
    }

    std::string error;

private:
    std::nullopt_t Fail(const std::string& why) {
        // Only the first failure is kept, because it is nearest to the cause. The position is
        // where reading stood at that moment; failures during Build report the full length, as all
        // bytes have been read by then.
        if (error.empty()) error = why + " (at byte " + std::to_string(p_ - begin_) + ")";
        return std::nullopt;
    }
    bool Failed(const std::string& why) {
        Fail(why);
        return false;
    }
    [[nodiscard]] std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }

    bool U8(std::uint8_t& v) {
        // The check comes before the read, and on failure neither the position nor v changes.
        if (Remaining() < 1) return Failed("unexpected end of data");
        v = *p_++;
        return true;
    }
    bool I32(std::int32_t& v) {
        if (Remaining() < 4) return Failed("unexpected end of data");
        std::uint32_t u = 0;
        // Each byte is widened to unsigned before its shift, so a top byte of 80 or more does not
        // overflow a signed int.
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
        p_ += 4;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool I64(std::int64_t& v) {
        if (Remaining() < 8) return Failed("unexpected end of data");
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
        p_ += 8;
        v = static_cast<std::int64_t>(u);
        return true;
    }
    bool String(std::string& s) {
        std::uint64_t length = 0;
        for (int i = 0;; ++i) {
            // Five groups of seven bits are enough for any 32-bit length, so a sixth byte is
            // refused. Those 35 bits fit the 64-bit sum, and the range test after the loop sees
            // the true value.
            if (i == 5) return Failed("string length prefix too long");
            std::uint8_t b = 0;
            if (!U8(b)) return false;
            length |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return Failed("string length out of range");
        // Comes before the copy, so a short stream that claims a huge length fails here without an
        // allocation of that size.
        if (length > Remaining()) return Failed("string longer than the data left");
        s.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }

    bool ReadHeader() {
        std::uint8_t type = 0;
        std::int32_t headerId = 0, major = 0, minor = 0;
        if (!U8(type)) return false;
        if (type != kHeader) return Failed("not a serialisation stream header");
        // headerId is read only to step over it. The root id is kept for Build, because the root
        // may be any object in the stream.
        if (!I32(rootId_) || !I32(headerId) || !I32(major) || !I32(minor)) return false;
        if (major != 1 || minor != 0) return Failed("unsupported format version");
        if (rootId_ <= 0) return Failed("invalid root object id");
        return true;
    }

    bool ReadLibrary() {
        std::int32_t id = 0;
        std::string name;
        if (!I32(id) || !String(name)) return false;
        // Libraries have their own table, so a library id is not compared with object ids here.
        // Ids must be positive, which leaves 0 free to mean no library in ClassInfo.
        if (id <= 0 || libraries_.count(id)) return Failed("invalid or repeated library id");
        libraries_.emplace(id, std::move(name));
        return true;
    }

    bool Register(std::int32_t id, Stored object) {
        if (id <= 0) return Failed("invalid object id");
        // Strings, class objects and arrays share one table, and emplace leaves an existing entry
        // as it is. A repeated id is therefore an error and cannot replace an object that was read
        // earlier.
        if (!objects_.emplace(id, std::move(object)).second) return Failed("object id used twice");
        return true;
    }

    bool ReadClassWithMembersAndTypes(bool system) {
        std::int32_t id = 0, count = 0;
        ClassInfo info;
        if (!I32(id) || !String(info.name) || !I32(count)) return false;
        // Every member needs at least a name byte and a type byte.
        if (count < 0 || static_cast<std::size_t>(count) > Remaining() / 2) return Failed("member count out of range");
        for (std::int32_t i = 0; i < count; ++i) {
            MemberInfo m;
            if (!String(m.name)) return false;
            info.members.push_back(std::move(m));
        }
        for (auto& m : info.members)
            if (!U8(m.binaryType)) return false;
        for (auto& m : info.members) {
            // Unsupported kinds stop here, so ReadValues has only two cases left: a primitive of
            // known size, or an object slot.
            switch (m.binaryType) {
                case kPrimitive:
                    if (!U8(m.primitive)) return false;
                    if (m.primitive != kBoolean && m.primitive != kInt32 && m.primitive != kInt64)
                        return Failed("unsupported primitive type " + std::to_string(m.primitive) + " of member " + m.name);
                    break;
                case kSystemClass:
                    if (!String(m.typeName)) return false;
                    break;
                // These two kinds have no extra information in the stream; reading any here would
                // shift everything after them.
                case kString:
                case kStringArray: break;
                default: return Failed("unsupported member type " + std::to_string(m.binaryType) + " of member " + m.name);
            }
        }
        if (!system) {
            if (!I32(info.libraryId)) return false;
            // The library record has to come before the class that names it. Build depends on this
            // check when it looks the name up.
            if (!libraries_.count(info.libraryId)) return Failed("class refers to an unknown library");
        }
        // The description goes in first because ReadValues finds the members by index. It stays
        // for later kClassWithId records to use.
        classes_.push_back(std::move(info));
        return ReadValues(id, classes_.size() - 1);
    }

    bool ReadClassWithId() {
        std::int32_t id = 0, metadataId = 0;
        if (!I32(id) || !I32(metadataId)) return false;
        // metadataId names an object already read, whose description is used again. An object is
        // registered only after its values, so a record cannot name itself as its own description.
        auto it = objects_.find(metadataId);
        const auto* described = it == objects_.end() ? nullptr : std::get_if<ClassObject>(&it->second);
        if (!described) return Failed("class record refers to an unknown class description");
        return ReadValues(id, described->info);
    }

    bool ReadValues(std::int32_t id, std::size_t infoIndex) {
        ClassObject object;
        object.info = infoIndex;
        const std::size_t count = classes_[infoIndex].members.size();
        for (std::size_t i = 0; i < count; ++i) {
            const MemberInfo& m = classes_[infoIndex].members[i];
            Slot slot;
            if (m.binaryType == kPrimitive) {
                if (m.primitive == kBoolean) {
                    std::uint8_t b = 0;
                    if (!U8(b)) return false;
                    // Bytes other than 0 and 1 are refused, so each accepted boolean has exactly
                    // one form in the stream.
                    if (b > 1) return Failed("invalid boolean value");
                    slot = b == 1;
                } else if (m.primitive == kInt32) {
                    std::int32_t v = 0;
                    if (!I32(v)) return false;
                    slot = v;
                } else {
                    std::int64_t v = 0;
                    if (!I64(v)) return false;
                    slot = v;
                }
            } else if (!ReadObjectSlot(slot)) {
                return false;
            }
            object.values.push_back(slot);
        }
        // Comes after the values, so strings written inside the object are in the table before the
        // object itself.
        return Register(id, std::move(object));
    }

    // A member that holds an object: an inline string, a reference, or null.
    bool ReadObjectSlot(Slot& slot) {
        std::uint8_t type = 0;
        if (!U8(type)) return false;
        switch (type) {
            case kObjectNull: slot = std::monostate{}; return true;
            case kMemberReference: {
                std::int32_t ref = 0;
                if (!I32(ref)) return false;
                slot = Reference{ref};
                return true;
            }
            case kBinaryObjectString: {
                std::int32_t id = 0;
                std::string s;
                if (!I32(id) || !String(s)) return false;
                // The text goes into the object table and the slot keeps its id. Inline strings
                // and references to strings are then resolved in the same way, and later records
                // can refer to this one.
                slot = Reference{id};
                return Register(id, StringObject{std::move(s)});
            }
            default: return Failed("unsupported member value record " + std::to_string(type));
        }
    }

    bool ReadStringArray() {
        std::int32_t id = 0, length = 0;
        if (!I32(id) || !I32(length)) return false;
        // The limit is applied before any entry is read. It also bounds the resize in ResolveList,
        // which asks for no more than this length.
        if (length < 0 || length > BinaryFormatter::kMaxListLength) return Failed("array length out of range");
        ArrayObject array;
        array.length = length;
        std::int32_t filled = 0;
        auto nullRun = [&](std::int64_t n) {
            // A run of zero would make no progress, so it is refused. Comparing with the places
            // left avoids a sum that could overflow: with length 8 and 5 filled, a run of 3
            // completes the array and a run of 4 fails.
            if (n < 1 || n > length - filled) return Failed("null run out of range");
            filled += static_cast<std::int32_t>(n);
            return true;
        };
        while (filled < length) {
            std::uint8_t type = 0;
            if (!U8(type)) return false;
            switch (type) {
                case kObjectNull: filled += 1; break;
                case kObjectNullMultiple256: {
                    std::uint8_t n = 0;
                    if (!U8(n) || !nullRun(n)) return false;
                    break;
                }
                case kObjectNullMultiple: {
                    std::int32_t n = 0;
                    if (!I32(n) || !nullRun(n)) return false;
                    break;
                }
                case kMemberReference: {
                    std::int32_t ref = 0;
                    if (!I32(ref)) return false;
                    // The entry takes the current index and then steps past it; the reference may
                    // point to a string that comes later.
                    array.entries.emplace_back(filled++, ref);
                    break;
                }
                case kBinaryObjectString: {
                    std::int32_t sid = 0;
                    std::string s;
                    if (!I32(sid) || !String(s) || !Register(sid, StringObject{std::move(s)})) return false;
                    array.entries.emplace_back(filled++, sid);
                    break;
                }
                default: return Failed("unsupported array entry record " + std::to_string(type));
            }
        }
        return Register(id, std::move(array));
    }

    // --- resolution, after the whole stream is known ---

    // Shared strings and lists are copied into the result once per use; this caps what a small
    // stream of many references to one large object can make the reader allocate.
    bool Charge(std::size_t bytes) {
        // Compared before the subtraction, since budget_ is unsigned and would wrap round to a
        // huge value. Callers charge before they copy.
        if (bytes > budget_) return Failed("object too large");
        budget_ -= bytes;
        return true;
    }

    // The pointer stays valid through Build, as the table no longer changes once the last record
    // is read.
    const Stored* Lookup(std::int32_t id) const {
        auto it = objects_.find(id);
        return it == objects_.end() ? nullptr : &it->second;
    }

    bool ResolveString(const Slot& slot, std::optional<std::string>& out) {
        if (std::holds_alternative<std::monostate>(slot)) {
            out.reset();
            return true;
        }
        const auto* ref = std::get_if<Reference>(&slot);
        // A slot that holds a primitive, an id that was never read and an object of another kind
        // all end up as a null s, and so share one error.
        const Stored* stored = ref ? Lookup(ref->id) : nullptr;
        const auto* s = stored ? std::get_if<StringObject>(stored) : nullptr;
        if (!s) return Failed("string member refers to something that is not a string");
        if (!Charge(s->value.size())) return false;
        out = s->value;
        return true;
    }

    bool ResolveList(const Slot& slot, std::optional<SerialStringList>& out) {
        if (std::holds_alternative<std::monostate>(slot)) {
            out.reset();
            return true;
        }
        const auto* ref = std::get_if<Reference>(&slot);
        const Stored* stored = ref ? Lookup(ref->id) : nullptr;
        const auto* list = stored ? std::get_if<ClassObject>(stored) : nullptr;
        if (!list) return Failed("list member refers to something that is not a list");
        const ClassInfo& info = classes_[list->info];
        // A list has to be a system class, which is what library id 0 stands for, with a matching
        // name and three members. A record class that merely has the same name fails the first
        // test.
        if (info.libraryId != 0 || !IsStringListType(info.name) || info.members.size() != 3)
            return Failed("list member refers to an object of another class");
        const Slot* items = nullptr;
        // Stays -1 when no _size member turns up, which the test after the loop rejects. Members
        // are matched by name, so their order does not matter.
        std::int32_t size = -1;
        for (std::size_t i = 0; i < 3; ++i) {
            const MemberInfo& m = info.members[i];
            if (m.name == "_items" && m.binaryType == kStringArray) {
                items = &list->values[i];
            } else if (m.name == "_size" && m.binaryType == kPrimitive && m.primitive == kInt32) {
                size = std::get<std::int32_t>(list->values[i]);
            } else if (!(m.name == "_version" && m.binaryType == kPrimitive && m.primitive == kInt32)) {
                return Failed("unexpected list member " + m.name);
            }
        }
        if (!items || size < 0) return Failed("list without items or size");
        SerialStringList result;
        if (std::holds_alternative<std::monostate>(*items)) {
            // A list without an array is accepted only if it claims no entries; the result is then
            // an empty list, not a null one.
            if (size != 0) return Failed("list size larger than its items");
            out = std::move(result);
            return true;
        }
        const auto* aref = std::get_if<Reference>(items);
        const Stored* astored = aref ? Lookup(aref->id) : nullptr;
        const auto* array = astored ? std::get_if<ArrayObject>(astored) : nullptr;
        if (!array) return Failed("list items are not a string array");
        // The array may be longer than the list, because it includes spare capacity: size 5 with
        // length 8 is normal, size 9 is an error.
        if (size > array->length) return Failed("list size larger than its items");
        // Pays for the slots before they are created, since a list made mostly of nulls takes
        // memory without any text. The text of each string is charged separately below.
        if (!Charge(static_cast<std::size_t>(size) * sizeof(std::optional<std::string>))) return false;
        result.resize(static_cast<std::size_t>(size));  // bounded by the array length limit
        for (const auto& [index, sid] : array->entries) {
            const Stored* es = Lookup(sid);
            const auto* s = es ? std::get_if<StringObject>(es) : nullptr;
            if (!s) return Failed("array entry is not a string");
            // Entries in the spare capacity are not part of the list. They are still checked to be
            // strings, but cost nothing and are not copied.
            if (index >= size) continue;
            if (!Charge(s->value.size())) return false;
            result[static_cast<std::size_t>(index)] = s->value;
        }
        out = std::move(result);
        return true;
    }

    // Runs after the last record and copies everything it needs into the result, so the
    // SerialObject does not depend on the reader or the input bytes. Objects that the root does
    // not lead to are left out without an error.
    std::optional<SerialObject> Build() {
        const Stored* rootStored = Lookup(rootId_);
        const auto* root = rootStored ? std::get_if<ClassObject>(rootStored) : nullptr;
        if (!root) return Fail("the root object is missing or not a class");
        const ClassInfo& info = classes_[root->info];
        if (info.libraryId == 0) return Fail("the root object is not a record class");
        SerialObject result;
        result.className = info.name;
        // at cannot throw here: the id is not 0, and a class with a library was accepted only
        // after its library was found.
        result.libraryName = libraries_.at(info.libraryId);
        result.members.reserve(info.members.size());
        for (std::size_t i = 0; i < info.members.size(); ++i) {
            const MemberInfo& m = info.members[i];
            const Slot& slot = root->values[i];
            // The false only fills the variant at first; each case below either replaces it or
            // returns.
            SerialMember member{m.name, false};
            switch (m.binaryType) {
                case kPrimitive:
                    // ReadValues stores one of three types for a primitive, so after bool and
                    // int32 only int64 remains for the std::get.
                    if (auto* b = std::get_if<bool>(&slot)) member.value = *b;
                    else if (auto* v = std::get_if<std::int32_t>(&slot)) member.value = *v;
                    else member.value = std::get<std::int64_t>(slot);
                    break;
                case kString: {
                    std::optional<std::string> s;
                    if (!ResolveString(slot, s)) return std::nullopt;
                    member.value = std::move(s);
                    break;
                }
                case kSystemClass: {
                    // The declared type is tested here and the class of the object itself in
                    // ResolveList, as the stream could name one type and refer to another.
                    if (!IsStringListType(m.typeName)) return Fail("unsupported class of member " + m.name);
                    std::optional<SerialStringList> list;
                    if (!ResolveList(slot, list)) return std::nullopt;
                    member.value = std::move(list);
                    break;
                }
                // A string array gets this far because it is allowed as a member of a list, but it
                // has no counterpart among the root's values.
                default: return Fail("unsupported type of member " + m.name);
            }
            result.members.push_back(std::move(member));
        }
        return result;
    }

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::int32_t rootId_ = 0;
    // Shared by all strings and lists of one result, and only ever reduced.
    std::size_t budget_ = BinaryFormatter::kMaxObjectBytes;
    std::unordered_map<std::int32_t, std::string> libraries_;
    std::vector<ClassInfo> classes_;
    std::unordered_map<std::int32_t, Stored> objects_;
};

}  // namespace

// A fresh StreamWriter for each call, so numbering starts again at 1 and the same object gives the
// same bytes.
Bytes BinaryFormatter::Serialize(const SerialObject& object) { return StreamWriter().Write(object); }

std::optional<SerialObject> BinaryFormatter::Deserialize(const Bytes& bytes, std::string* error) {
    // Checked before the reader is made, so an overlong stream costs no parsing.
    if (bytes.size() > kMaxStreamBytes) {
        if (error) *error = "stream longer than " + std::to_string(kMaxStreamBytes) + " bytes";
        return std::nullopt;
    }
    StreamReader reader(bytes);
    auto result = reader.Read();
    // error may be null and is written only on failure, so a caller should look at the returned
    // optional and not at the text.
    if (!result && error) *error = reader.error.empty() ? "unreadable stream" : reader.error;
    return result;
}

}  // namespace engine
