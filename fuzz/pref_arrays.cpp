// Arrays stored as preference texts, and the Base64 under them. The input is the stored text.
// Strict Base64 gives every byte string one spelling, so decoding and encoding again must give
// the input back; an array that reads must store as text that reads back the same.
#include <map>
#include <variant>

#include "fuzz_support.h"
#include "platform/prefs.h"
#include "progress/base64.h"
#include "progress/pref_arrays.h"

namespace {
// A store in memory: the arrays only go through PlayerPrefs.
class MemoryPrefs final : public engine::PrefsBackend {
public:
    void SetInt(std::string_view key, std::int32_t value) override { values_[std::string(key)] = value; }
    void SetString(std::string_view key, std::string_view value) override { values_[std::string(key)] = std::string(value); }
    bool GetInt(std::string_view key, std::int32_t& out) override {
        auto it = values_.find(key);
        if (it == values_.end() || !std::holds_alternative<std::int32_t>(it->second)) return false;
        out = std::get<std::int32_t>(it->second);
        return true;
    }
    bool GetString(std::string_view key, std::string& out) override {
        auto it = values_.find(key);
        if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) return false;
        out = std::get<std::string>(it->second);
        return true;
    }
    bool HasKey(std::string_view key) override { return values_.find(key) != values_.end(); }
    void DeleteKey(std::string_view key) override {
        if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    }
    void DeleteAll() override { values_.clear(); }

private:
    std::map<std::string, std::variant<std::int32_t, std::string>, std::less<>> values_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    if (auto decoded = Base64Decode(text)) FUZZ_CHECK(Base64Encode(*decoded) == text);

    static MemoryPrefs prefs;
    engine::PlayerPrefs::Bind(&prefs);
    prefs.DeleteAll();
    engine::PlayerPrefs::SetString("Stored", text);

    const std::vector<std::int32_t> ints = GetIntArray("Stored");
    if (!ints.empty()) {
        SetIntArray("Ints", ints);
        FUZZ_CHECK(GetIntArray("Ints") == ints);
    }
    const std::vector<std::string> texts = GetStringArray("Stored");
    if (!texts.empty()) {
        FUZZ_CHECK(SetStringArray("Texts", texts));
        FUZZ_CHECK(GetStringArray("Texts") == texts);
    }
    engine::PlayerPrefs::Bind(nullptr);
    return 0;
}
