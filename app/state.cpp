#include "app/state.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/files.h"
#include "platform/serializer.h"
#include "progress/game_data.h"

namespace app {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

// Something the folder holds that cannot be shown as it is: why, and that it was left alone.
Json Unreadable(const std::string& path, const std::string& why) {
    Json o;
    o["file"] = path;
    o["unreadable"] = why;
    return o;
}

bool HasSqliteHeader(const std::string& path) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    in.read(head.data(), head.size());
    return in.gcount() == 16 && std::memcmp(head.data(), kMagic, 16) == 0;
}

Json ReadPreferences(const std::string& dataDir) {
    const std::string path = dataDir + "/prefs.sqlite";
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    if (!fs::is_regular_file(path, ec)) return Unreadable(path, "not a regular file");
    if (fs::file_size(path, ec) == 0) return Json::object();
    if (!HasSqliteHeader(path)) return Unreadable(path, "not an SQLite database; not this game's preference store");
    sqlite3* db = nullptr;
    // Read-only: looking must never change the player's store.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Json out = Json::object();
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "SELECT key, value FROM prefs ORDER BY key", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Json bad = Unreadable(path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        return bad;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!key) continue;
        switch (sqlite3_column_type(stmt, 1)) {
            case SQLITE_INTEGER: out[key] = sqlite3_column_int64(stmt, 1); break;
            case SQLITE_FLOAT: out[key] = sqlite3_column_double(stmt, 1); break;
            case SQLITE_TEXT: out[key] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)); break;
            case SQLITE_NULL: out[key] = nullptr; break;
            default: out[key] = "(" + std::to_string(sqlite3_column_bytes(stmt, 1)) + " bytes of binary data)";
        }
    }
    if (rc != SQLITE_DONE) out = Unreadable(path, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return out;
}

Json ReadGameData(const std::string& dataDir) {
    const std::string path = dataDir + "/GameData.dat";
    if (!engine::File::Exists(path)) return nullptr;
    const std::optional<engine::Bytes> bytes = engine::File::ReadAllBytes(path);
    if (!bytes) return Unreadable(path, "cannot be read");
    std::string error;
    std::optional<::GameData> record;
    if (auto object = engine::BinaryFormatter::Deserialize(*bytes, &error))
        record = ::GameData::FromSerialObject(*object, &error);
    if (!record) return Unreadable(path, "not a game data record: " + error);
    Json parsed = Json::parse(record->ToJson(), nullptr, false);
    if (parsed.is_discarded()) return Unreadable(path, "its record does not convert to JSON");
    return parsed;
}

}  // namespace

const std::vector<StateSection>& StateSections() {
    static const std::vector<StateSection> sections = {
        {"preferences", ReadPreferences},
        {"gameData", ReadGameData},
    };
    return sections;
}

nlohmann::ordered_json ReadState(const std::string& dataDir) {
    Json doc;
    doc["dataFolder"] = dataDir;
    for (const StateSection& section : StateSections()) doc[section.name] = section.read(dataDir);
    return doc;
}

int StateMain(const std::string& dataDir, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec)) {
        err << "stuntline: error: " << dataDir
            << (fs::exists(dataDir, ec) ? " is a file, not a data folder" : ": no such data folder") << "\n";
        return 2;
    }
    out << ReadState(dataDir).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace app
