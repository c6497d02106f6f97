#pragma once
// Persistent key/value preferences: 32-bit integers and texts under text keys.
// A get on a missing key returns the default and never creates the key.
// Every set is durable when it returns (survives a killed process).
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// What a preference store must do; the runtime provides one on SQLite.
class PrefsBackend {
public:
    virtual ~PrefsBackend() = default;
    virtual void SetInt(std::string_view key, std::int32_t value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    // Empty optional-like protocol: returns false when the key is missing or holds the other type.
    virtual bool GetInt(std::string_view key, std::int32_t& out) = 0;
    virtual bool GetString(std::string_view key, std::string& out) = 0;
    virtual bool HasKey(std::string_view key) = 0;
    virtual void DeleteKey(std::string_view key) = 0;
    virtual void DeleteAll() = 0;
};

class PlayerPrefs {
public:
    static void SetInt(std::string_view key, std::int32_t value);
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    [[nodiscard]] static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // The store the calls above reach; set by the runtime when a run starts. With none bound,
    // sets are dropped and gets return their defaults.
    static void Bind(PrefsBackend* backend);
    static PrefsBackend* Bound();
};

}  // namespace engine
