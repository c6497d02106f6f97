#pragma once
// The preference store on an SQLite file.
//
// Every set is committed to the file before it returns (WAL journal, synchronous=NORMAL), so a
// process killed right after a set keeps the value. Gets are served from a copy of the table
// held in memory, loaded when the store opens: the game asks for the same few keys many times a
// frame, and only this process writes the file.
//
// A file that cannot be opened, or that is not a preference store of this game, is never
// written to, replaced or deleted, and neither is its write-ahead log or journal (the decision is
// made on a private copy): the reason is logged as an error naming the file, and the store then
// keeps its values in memory for the run only (isPersistent() is false). A store this game made
// bears its mark in the database header (application_id "STLN") and is opened without the copy;
// one made before the mark existed is looked at in a copy once, and then gets it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/prefs.h"

namespace engine {

class SqlitePrefs final : public PrefsBackend {
public:
    // Never null.
    static std::unique_ptr<SqlitePrefs> Open(const std::string& path);
    ~SqlitePrefs() override;
    SqlitePrefs(const SqlitePrefs&) = delete;
    SqlitePrefs& operator=(const SqlitePrefs&) = delete;

    // False when the file could not be used and values live only as long as this object.
    [[nodiscard]] bool isPersistent() const { return db_ != nullptr; }
    [[nodiscard]] const std::string& path() const { return path_; }

    void SetInt(std::string_view key, std::int32_t value) override;
    void SetString(std::string_view key, std::string_view value) override;
    bool GetInt(std::string_view key, std::int32_t& out) override;
    bool GetString(std::string_view key, std::string& out) override;
    bool HasKey(std::string_view key) override;
    void DeleteKey(std::string_view key) override;
    void DeleteAll() override;

private:
    struct Db;
    explicit SqlitePrefs(std::string path);
    bool Attach(std::string& why);
    bool LoadAll(std::string& why);
    void Store(std::string_view key, const std::variant<std::int32_t, std::string>& value);

    // A stored value of a type the game never writes (real, blob, null, an integer beyond 32
    // bits): present for HasKey, missing for both gets, left in the file as it is.
    struct Foreign {};
    using Value = std::variant<std::int32_t, std::string, Foreign>;

    std::string path_;
    std::unique_ptr<Db> db_;
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Value, KeyHash, std::equal_to<>> values_;
};

}  // namespace engine
