#include "runtime/sqlite_prefs.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/log.h"
#include "runtime/app_run.h"

namespace engine {

namespace {

constexpr const char* kCreateTable = "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value ANY) STRICT, WITHOUT ROWID";
// The store's mark in the database header (PRAGMA application_id, offset 68, big-endian): "STLN".
constexpr std::uint32_t kApplicationId = 0x53544C4E;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string ErrorText(sqlite3* db, int rc) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int sys = db ? sqlite3_system_errno(db) : 0;
    if (sys != 0) text += std::string(" (") + std::strerror(sys) + ")";
    return text;
}

// Refuses anything that is not empty and does not start with the SQLite header before SQLite
// sees it, so that no pragma or schema step can ever write into a file of someone else's.
bool LooksLikeStoreFile(const std::string& path, bool& hasContent, bool& marked, std::string& why) {
    hasContent = false;
    marked = false;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        why = "its status cannot be read (" + ec.message() + ")";
        return false;
    }
    if (!fs::exists(st)) return true;
    if (fs::is_directory(st)) {
        why = "the path is a folder, not a file";
        return false;
    }
    if (!fs::is_regular_file(st)) {
        why = "the path is not a regular file";
        return false;
    }
    auto size = fs::file_size(path, ec);
    if (ec) {
        why = "its size cannot be read (" + ec.message() + ")";
        return false;
    }
    if (size == 0) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::array<unsigned char, 72> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < sizeof kMagic || std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
        why = "it is not an SQLite database (its first bytes are not the SQLite header)";
        return false;
    }
    hasContent = true;
    marked = got == head.size() && (std::uint32_t{head[68]} << 24 | std::uint32_t{head[69]} << 16 | std::uint32_t{head[70]} << 8 |
                                    std::uint32_t{head[71]}) == kApplicationId;
    return true;
}

// Only an empty database or one holding our table in our layout is ours. Reading the schema is
// also what makes SQLite check the file as a whole. Reads only.
bool IsPreferenceStore(sqlite3* handle, bool& hasPrefs, std::string& why) {
    hasPrefs = false;
    int objects = 0;
    int rc;
    {
        Statement s;
        rc = sqlite3_prepare_v2(handle, "SELECT type, name FROM sqlite_schema", -1, &s.stmt, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
            ++objects;
            auto type = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
            auto name = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
            if (type && name && std::strcmp(type, "table") == 0 && std::strcmp(name, "prefs") == 0) hasPrefs = true;
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            why = "it is not a readable SQLite database (" + ErrorText(handle, rc) + ")";
            return false;
        }
    }
    if (hasPrefs) {
        // Column names, declared types and key, and STRICT: without STRICT a value column would
        // turn a text such as "12" into a number.
        Statement cols;
        sqlite3_prepare_v2(handle, "SELECT name, type, pk FROM pragma_table_info('prefs') ORDER BY cid", -1, &cols.stmt, nullptr);
        std::string layout;
        while (cols.stmt && sqlite3_step(cols.stmt) == SQLITE_ROW) {
            auto name = reinterpret_cast<const char*>(sqlite3_column_text(cols.stmt, 0));
            auto type = reinterpret_cast<const char*>(sqlite3_column_text(cols.stmt, 1));
            layout += std::string(name ? name : "") + " " + (type ? type : "") + " " +
                      std::to_string(sqlite3_column_int(cols.stmt, 2)) + ";";
        }
        Statement strict;
        sqlite3_prepare_v2(handle, "SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = 'prefs'", -1,
                           &strict.stmt, nullptr);
        bool isStrict = strict.stmt && sqlite3_step(strict.stmt) == SQLITE_ROW && sqlite3_column_int(strict.stmt, 0) == 1;
        if (layout != "key TEXT 1;value ANY 0;" || !isStrict) {
            why = "its table \"prefs\" has a different layout, so it is not a preference store of this game";
            return false;
        }
    } else if (objects > 0) {
        why = "it holds other tables and no preference table, so it is not a preference store of this game";
        return false;
    }
    return true;
}

// Decides whether the file is ours by looking at a copy of it, with its write-ahead log and
// journal, in a private temporary folder. Any connection to the file itself, even a read-only
// one, may change it or its folder (a log folded in and deleted, a hot journal rolled back, an
// index file left beside it), and a file that is not ours must stay exactly as it was.
bool InspectCopy(const std::string& path, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string dir = (base / "stuntline-prefs-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        why = std::string("there is no temporary folder to inspect it in (") + std::strerror(errno) + ")";
        return false;
    }
    struct RemoveDir {
        std::string dir;
        ~RemoveDir() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{dir};
    const std::string copy = dir + "/store";
    for (const char* suffix : {"", "-wal", "-journal"}) {
        const std::string from = path + suffix;
        if (*suffix && !fs::exists(from, ec)) continue;
        if (!fs::copy_file(from, copy + suffix, ec)) {
            why = "it cannot be read (" + ec.message() + ")";
            return false;
        }
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(copy.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    bool ours = false;
    if (rc != SQLITE_OK) {
        why = "it cannot be opened (" + ErrorText(handle, rc) + ")";
    } else {
        bool hasPrefs = false;
        ours = IsPreferenceStore(handle, hasPrefs, why);
    }
    sqlite3_close_v2(handle);
    return ours;
}

}  // namespace

struct SqlitePrefs::Db {
    sqlite3* handle = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* removeAll = nullptr;

    ~Db() {
        sqlite3_finalize(upsert);
        sqlite3_finalize(remove);
        sqlite3_finalize(removeAll);
        sqlite3_close_v2(handle);
    }

    // One statement with no parameters; rows are ignored except for the first text column,
    // which is returned through `firstText` when given.
    int Exec(const char* sql, std::string* firstText = nullptr) {
        Statement s;
        int rc = sqlite3_prepare_v2(handle, sql, -1, &s.stmt, nullptr);
        if (rc != SQLITE_OK) return rc;
        while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
            if (firstText && sqlite3_column_type(s.stmt, 0) == SQLITE_TEXT) {
                *firstText = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
                firstText = nullptr;
            }
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    int Prepare(const char* sql, sqlite3_stmt** out) {
        return sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr);
    }

    // Runs a prepared statement to its end and leaves it ready for the next use.
    int Run(sqlite3_stmt* stmt) {
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
};

SqlitePrefs::SqlitePrefs(std::string path) : path_(std::move(path)) {}
SqlitePrefs::~SqlitePrefs() = default;

std::unique_ptr<SqlitePrefs> SqlitePrefs::Open(const std::string& path) {
    std::unique_ptr<SqlitePrefs> prefs(new SqlitePrefs(path));
    std::string why;
    if (!prefs->Attach(why)) {
        prefs->db_.reset();
        prefs->values_.clear();
        Debug::LogError("Preference store " + path + " cannot be used: " + why +
                        ". The file was left untouched; preferences are kept in memory for this run only "
                        "and will not be saved.");
    }
    return prefs;
}

bool SqlitePrefs::Attach(std::string& why) {
    bool existing = false, marked = false;
    if (!LooksLikeStoreFile(path_, existing, marked, why)) return false;
    std::error_code ec;
    existing = existing || std::filesystem::exists(path_ + "-wal", ec) || std::filesystem::exists(path_ + "-journal", ec);
    // A file that bears this game's mark is this game's store: it is opened at once. Any other is
    // looked at in a copy first (a store made before the mark, or after a crash before the mark
    // reached the file, gets it below).
    if (existing && !marked && !InspectCopy(path_, why)) return false;

    auto db = std::make_unique<Db>();
    int rc =
        sqlite3_open_v2(path_.c_str(), &db->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        why = "it cannot be opened (" + ErrorText(db->handle, rc) + ")";
        return false;
    }
    sqlite3_extended_result_codes(db->handle, 1);
    sqlite3_busy_timeout(db->handle, 2000);
    if (sqlite3_db_readonly(db->handle, "main") == 1) {
        why = "it can only be opened read-only";
        return false;
    }

    // Checked again on the file itself: it could have been replaced since the copy was looked at.
    bool hasPrefs = false;
    if (!IsPreferenceStore(db->handle, hasPrefs, why)) return false;

    // The sync level first: switching a new store to WAL is itself a commit, made at this level.
    // WAL with NORMAL: a commit is safe from a crash of the program (the log is written before it
    // returns); the log reaches the disk at checkpoints.
    rc = db->Exec("PRAGMA synchronous=NORMAL");
    std::string mode;
    if (rc == SQLITE_OK) rc = db->Exec("PRAGMA journal_mode=WAL", &mode);
    if (rc != SQLITE_OK) {
        why = "its journal mode cannot be set (" + ErrorText(db->handle, rc) + ")";
        return false;
    }
    if (mode != "wal") Debug::LogWarning("Preference store " + path_ + " runs in journal mode \"" + mode + "\" instead of WAL");
    if (!hasPrefs) rc = db->Exec(kCreateTable);
    if (rc == SQLITE_OK && !marked) rc = db->Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    // The mark is a commit like any other and sits in the write-ahead log until a checkpoint;
    // folded into the file at once, the next open (after a crash too) finds it in the header and
    // skips the look at a copy. A checkpoint that cannot run now leaves that look in place.
    if (rc == SQLITE_OK && !marked) db->Exec("PRAGMA wal_checkpoint(PASSIVE)");
    if (rc != SQLITE_OK) {
        why = "it cannot be prepared (" + ErrorText(db->handle, rc) + ")";
        return false;
    }

    if ((rc = db->Prepare("INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          &db->upsert)) != SQLITE_OK ||
        (rc = db->Prepare("DELETE FROM prefs WHERE key = ?1", &db->remove)) != SQLITE_OK ||
        (rc = db->Prepare("DELETE FROM prefs", &db->removeAll)) != SQLITE_OK) {
        why = "its statements cannot be prepared (" + ErrorText(db->handle, rc) + ")";
        return false;
    }
    db_ = std::move(db);
    return LoadAll(why);
}

bool SqlitePrefs::LoadAll(std::string& why) {
    Statement s;
    int rc = sqlite3_prepare_v2(db_->handle, "SELECT key, value FROM prefs", -1, &s.stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        auto keyText = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0));
        std::string key(keyText ? keyText : "", keyText ? static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 0)) : 0);
        Value value = Foreign{};
        switch (sqlite3_column_type(s.stmt, 1)) {
            case SQLITE_INTEGER: {
                sqlite3_int64 v = sqlite3_column_int64(s.stmt, 1);
                if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
                    value = static_cast<std::int32_t>(v);
                break;
            }
            case SQLITE_TEXT: {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
                value = std::string(text ? text : "", text ? static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 1)) : 0);
                break;
            }
            default: break;
        }
        if (std::holds_alternative<Foreign>(value))
            Debug::LogWarning("Preference \"" + key + "\" in " + path_ +
                              " holds a value that is neither a 32-bit integer nor a text; it reads as missing");
        values_.insert_or_assign(std::move(key), std::move(value));
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        why = "its values cannot be read (" + ErrorText(db_->handle, rc) + ")";
        return false;
    }
    return true;
}

void SqlitePrefs::Store(std::string_view key, const std::variant<std::int32_t, std::string>& value) {
    if (db_) {
        sqlite3_stmt* st = db_->upsert;
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (const auto* i = std::get_if<std::int32_t>(&value)) sqlite3_bind_int(st, 2, *i);
        else {
            const auto& s = std::get<std::string>(value);
            sqlite3_bind_text(st, 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        }
        int rc = db_->Run(st);
        if (rc != SQLITE_OK)
            Debug::LogError("Could not save preference \"" + std::string(key) + "\" to " + path_ + ": " +
                            ErrorText(db_->handle, rc) + "; the value is kept for this run only");
    }
    auto it = values_.find(key);
    Value v = std::visit([](const auto& x) -> Value { return x; }, value);
    if (it != values_.end()) it->second = std::move(v);
    else values_.emplace(std::string(key), std::move(v));
}

void SqlitePrefs::SetInt(std::string_view key, std::int32_t value) { Store(key, value); }

void SqlitePrefs::SetString(std::string_view key, std::string_view value) { Store(key, std::string(value)); }

bool SqlitePrefs::GetInt(std::string_view key, std::int32_t& out) {
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    const auto* v = std::get_if<std::int32_t>(&it->second);
    if (!v) return false;
    out = *v;
    return true;
}

bool SqlitePrefs::GetString(std::string_view key, std::string& out) {
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    const auto* v = std::get_if<std::string>(&it->second);
    if (!v) return false;
    out = *v;
    return true;
}

bool SqlitePrefs::HasKey(std::string_view key) { return values_.find(key) != values_.end(); }

void SqlitePrefs::DeleteKey(std::string_view key) {
    if (db_) {
        sqlite3_bind_text(db_->remove, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        int rc = db_->Run(db_->remove);
        if (rc != SQLITE_OK)
            Debug::LogError("Could not delete preference \"" + std::string(key) + "\" from " + path_ + ": " +
                            ErrorText(db_->handle, rc));
    }
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

void SqlitePrefs::DeleteAll() {
    if (db_) {
        int rc = db_->Run(db_->removeAll);
        if (rc != SQLITE_OK) Debug::LogError("Could not delete the preferences in " + path_ + ": " + ErrorText(db_->handle, rc));
    }
    values_.clear();
}

std::unique_ptr<PrefsBackend> OpenPreferenceStore(const std::string& path) { return SqlitePrefs::Open(path); }

}  // namespace engine
