// The save file: the binary object reader, and the game data record on top of it. Whatever
// is read must write out again and read back the same.
#include "fuzz_support.h"
#include "platform/serializer.h"
#include "progress/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const engine::Bytes bytes(data, data + size);
    auto object = engine::BinaryFormatter::Deserialize(bytes);
    if (!object) return 0;

    auto again = engine::BinaryFormatter::Deserialize(engine::BinaryFormatter::Serialize(*object));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *object);

    auto record = GameData::FromSerialObject(*object);
    if (!record) return 0;
    auto stored = engine::BinaryFormatter::Deserialize(engine::BinaryFormatter::Serialize(record->ToSerialObject()));
    FUZZ_CHECK(stored.has_value());
    auto back = GameData::FromSerialObject(*stored);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *record);
    // The JSON text form drops nothing it carries.
    auto fromText = GameData::FromJson(record->ToJson());
    FUZZ_CHECK(fromText.has_value());
    FUZZ_CHECK(fromText->ToJson() == record->ToJson());
    return 0;
}
