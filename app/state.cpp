/*
 * Gathers what a data folder holds into one ordered JSON document, for printing or for a caller.
 * ReadState runs the readers listed in StateSections one after another, each given the same
 * StateSource, so the paths, the account key and the moment of counting agree throughout. A reader
 * reports damage as a value in its own section, so one bad file does not hide the others. The
 * folder itself is only read: the preference database, which SQLite could alter just by opening
 * it, is copied to a temporary folder first. StateMain wraps this for the command line, taking the
 * cloud folder and account key from a profile when one is given.
 */
#include "app/state.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/files.h"
#include "platform/serializer.h"
#include "progress/game_data.h"
#include "sandbox/profile.h"
#include "sandbox/store.h"
#include "services/google_play_games_handler.h"

namespace app {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

// The Unix epoch as a Windows file time, which counts 100-nanosecond ticks from the start of 1601.
constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;

// Something the folder holds that cannot be shown as it is: which file, and why.
Json Unreadable(const std::string& path, const std::string& why) {
    Json o;
    o["file"] = path;
    o["error"] = why;
    return o;
}

// "2026-12-23T17:41:37Z".
std::string IsoUtc(engine::DateTime t) {
    // The usual result is 20 characters plus the terminator; snprintf cuts anything longer instead
    // of overrunning.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                  t.Second());
    return text;
}

// One millisecond is 10,000 file-time ticks, so 1,000 ms gives the epoch constant plus 10,000,000.
engine::DateTime FromUnixMilliseconds(std::int64_t ms) {
    return engine::DateTime::FromFileTimeUtc(ms * 10'000 + kUnixEpochFileTime);
}

// Enough to tell two tokens apart and to match one against a store's records, not to recover
// it: a secret of the player's account is never printed.
std::string Fingerprint(std::string_view secret) {
    // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the order
    // of the bytes matters. The two halves are then xored into 32 bits, which print as exactly
    // eight hex digits. Changing any constant changes every fingerprint and breaks comparison with
    // ones noted earlier.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : secret) h = (h ^ c) * 1099511628211ull;
    char text[12];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((h >> 32) ^ (h & 0xffffffffu)));
    return text;
}

// A missing or unreadable file reads 0 bytes and a short one fewer than 16, so both come out as
// false without a separate check.
bool HasSqliteHeader(const std::string& path) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    in.read(head.data(), head.size());
    return in.gcount() == 16 && std::memcmp(head.data(), kMagic, 16) == 0;
}

Json ReadPreferences(const StateSource& source) {
    const std::string path = source.dataDir + "/prefs.sqlite";
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    if (!fs::is_regular_file(path, ec)) return Unreadable(path, "not a regular file");
    // SQLite treats a zero-length file as a database with no tables, so it counts as an empty
    // store. This has to come before the header check, which an empty file would fail.
    if (fs::file_size(path, ec) == 0) return Json::object();
    if (!HasSqliteHeader(path)) return Unreadable(path, "not an SQLite database; not this game's preference store");
    // Read from a private copy with its write-ahead log and journal: any connection to the
    // store itself, even a read-only one, can leave files beside it or fold its log in.
    std::string copyDir = (fs::temp_directory_path(ec) / "stuntline-state-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside copyDir itself, so from here on the string names the
    // folder really created.
    if (ec || !::mkdtemp(copyDir.data()))
        return Unreadable(path, std::string("no temporary folder to read it in: ") + std::strerror(errno));
    // Declared as soon as the folder exists, so every return below removes it, including those
    // after a failed copy. The database is closed explicitly before those returns, so the files
    // are no longer open when they are deleted.
    struct RemoveCopy {
        std::string dir;
        ~RemoveCopy() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } removeCopy{copyDir};
    const std::string copy = copyDir + "/prefs.sqlite";
    // The empty suffix is the database itself and must copy; the other two are skipped when
    // absent. SQLite finds a log or journal by the database's name plus the suffix, so the copies
    // must keep the same pairing. The shared-memory index is left out because SQLite rebuilds it
    // from the log.
    for (const char* suffix : {"", "-wal", "-journal"}) {
        const std::string from = path + suffix;
        if (*suffix && !fs::exists(from, ec)) continue;
        if (!fs::copy_file(from, copy + suffix, ec)) return Unreadable(path, "cannot be read: " + ec.message());
    }
    sqlite3* db = nullptr;
    // Opened for writing so that SQLite can recover from a copied log or journal. Without the
    // create flag, a missing copy is an error and not a new empty database. No mutex is needed,
    // since the connection stays inside this call.
    int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The copy is thrown away after this read: closing it need not fold its log in.
    if (rc == SQLITE_OK) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Json out = Json::object();
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "SELECT key, value FROM prefs ORDER BY key", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied into the JSON before the close.
        // Finalizing a null statement, as after a failed open, does nothing.
        Json bad = Unreadable(path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_finalize(stmt);
        sqlite3_close_v2(db);
        return bad;
    }
    // The JSON object keeps insertion order, so the query's ORDER BY is what makes the output
    // sorted by key. rc leaves the loop holding the reason it stopped, which is tested below.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!key) continue;
        switch (sqlite3_column_type(stmt, 1)) {
            case SQLITE_INTEGER: out[key] = sqlite3_column_int64(stmt, 1); break;
            case SQLITE_FLOAT: out[key] = sqlite3_column_double(stmt, 1); break;
            case SQLITE_TEXT: out[key] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)); break;
            case SQLITE_NULL: out[key] = nullptr; break;
            // A blob is described by its size alone, since JSON has no form for raw bytes.
            default: out[key] = "(" + std::to_string(sqlite3_column_bytes(stmt, 1)) + " bytes of binary data)";
        }
    }
    // Anything but SQLITE_DONE means the read broke off, so the rows gathered so far are replaced
    // by the error and a partial list never passes for a full one.
    if (rc != SQLITE_DONE) out = Unreadable(path, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return out;
}

Json ReadGameData(const StateSource& source) {
    const std::string path = source.dataDir + "/GameData.dat";
    if (!engine::File::Exists(path)) return nullptr;
    const std::optional<engine::Bytes> bytes = engine::File::ReadAllBytes(path);
    if (!bytes) return Unreadable(path, "cannot be read");
    // Shared by both decoding steps: whichever fails, turning bytes into an object or the object
    // into a record, leaves its reason here for the one message below.
    std::string error;
    std::optional<::GameData> record;
    if (auto object = engine::BinaryFormatter::Deserialize(*bytes, &error))
        record = ::GameData::FromSerialObject(*object, &error);
    if (!record) return Unreadable(path, "not a game data record: " + error);
    // Exceptions are off in this parse, so bad text yields a discarded value that must be tested
    // before use.
    Json parsed = Json::parse(record->ToJson(), nullptr, false);
    if (parsed.is_discarded()) return Unreadable(path, "its record does not convert to JSON");
    return parsed;
}

std::string KindName(engine::ProductType type) {
    switch (type) {
        case engine::ProductType::Consumable: return "consumable";
        case engine::ProductType::NonConsumable: return "nonConsumable";
        case engine::ProductType::Subscription: return "subscription";
    }
    return "unknown";
}

Json Describe(const sandbox::LedgerEntry& e) {
    Json p;
    p["productId"] = e.productId;
    // An entry may have no product, as when the console does not list it; title and kind are then
    // left out.
    if (e.product) {
        p["title"] = e.product->title;
        p["kind"] = KindName(e.product->type);
    }
    p["orderId"] = e.orderId;
    p["purchaseTime"] = IsoUtc(e.purchaseTime);
    // Unacknowledged: the game never answered its processing; the store reports it again.
    p["acknowledged"] = e.acknowledged;
    p["purchaseTokenFingerprint"] = Fingerprint(e.purchaseToken);
    if (e.subscription) {
        using R = engine::SubscriptionResult;
        const engine::SubscriptionInfo& s = *e.subscription;
        Json sub;
        sub["expires"] = IsoUtc(s.expireDate);
        // These results are not plain booleans: anything other than True, including an unknown
        // answer, prints as false.
        sub["freeTrial"] = s.freeTrial == R::True;
        sub["autoRenewing"] = s.autoRenewing == R::True;
        sub["cancelled"] = s.cancelled == R::True;
        p["subscription"] = std::move(sub);
    }
    return p;
}

// The key the store account checks its ledger with: the source's, else the packaged profile's.
std::string StoreAccountKey(const StateSource& source) {
    if (!source.accountKey.empty()) return source.accountKey;
    const std::optional<sandbox::Profile> profile =
        sandbox::LoadProfile(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json");
    return profile ? profile->store.accountKey : std::string();
}

// What the store stand-in's ledger says the player owns, counted as the store counts it when it
// starts: non-consumables for ever, consumables until consumed, subscriptions until they expire.
Json ReadOwnedProducts(const StateSource& source) {
    const std::string cloud = source.cloudFolder.empty() ? CloudFolderBeside(source.dataDir) : source.cloudFolder;
    const std::string path = sandbox::StoreLedgerFile(source.dataDir, cloud);
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    if (!fs::is_regular_file(path, ec)) return Unreadable(path, "not a regular file");
    std::string why;
    const auto entries = sandbox::ReadLedgerFile(path, source.nowUtc, sandbox::DefaultConsole(), StoreAccountKey(source), &why);
    if (!entries) return Unreadable(path, why);
    // One failing entry replaces the whole section with an error, even if the other entries pass.
    if (std::any_of(entries->begin(), entries->end(), [](const sandbox::LedgerEntry& e) { return !e.verified; }))
        return Unreadable(path,
                          "changed outside the store (an entry fails its check): the store refuses it and grants nothing in it");
    Json out;
    out["file"] = path;
    out["asOf"] = IsoUtc(source.nowUtc);
    Json owned = Json::array(), ended = Json::array();
    for (const sandbox::LedgerEntry& e : *entries) {
        Json p = Describe(e);
        if (e.owned) {
            owned.push_back(std::move(p));
            continue;
        }
        // The tests run in order, so an entry without a product gets the first reason even if it
        // also carries a subscription. Only an entry with both is called expired.
        p["why"] = !e.product       ? "not on the store's console: the store does not return it"
                   : e.subscription ? "the subscription has expired"
                                    : "its subscription period cannot be worked out";
        ended.push_back(std::move(p));
    }
    out["products"] = std::move(owned);
    out["ended"] = std::move(ended);
    return out;
}

// The file clock's epoch depends on the standard library, so the time is converted to the system
// clock before it is counted in milliseconds. On failure the result is a default DateTime and only
// `ec` tells, so callers must check it.
engine::DateTime ModifiedUtc(const fs::path& path, std::error_code& ec) {
    const auto written = fs::last_write_time(path, ec);
    if (ec) return {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    return FromUnixMilliseconds(ms.count());
}

// The play-services saved game that mirrors the game data record, decoded as the game decodes
// it when it synchronises (ASCII text, then the record's JSON form).
Json ReadCloudCopy(const StateSource& source) {
    const std::string folder = source.cloudFolder.empty() ? CloudFolderBeside(source.dataDir) : source.cloudFolder;
    const std::string name = GooglePlayGamesHandler::kSavedGameName;
    const fs::path path = fs::path(folder) / (name + ".save");
    Json out;
    out["folder"] = folder;
    std::error_code ec;
    // A missing folder is not an error: it falls through to "present": false below. Only something
    // else standing in the folder's place is reported.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) return Unreadable(folder, "not a folder");
    if (!fs::exists(path, ec)) {
        out["present"] = false;
        return out;
    }
    out["file"] = path.string();
    out["present"] = true;
    if (!fs::is_regular_file(path, ec)) {
        out["error"] = "not a regular file";
        return out;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    const engine::DateTime saved = ModifiedUtc(path, ec);
    if (ec) {
        out["error"] = ec.message();
        return out;
    }
    out["savedAt"] = IsoUtc(saved);
    out["bytes"] = size;
    // Copies another device saved at the same time; the next open keeps the most recent one.
    int conflicting = 0;
    // Counts names of the form "<saved game>.conflict-<anything>.save". The non-throwing increment
    // ends the loop on an error, and the count reached so far is kept; `ec` is then cleared
    // because the main copy can still be read.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.rfind(name + ".conflict-", 0) == 0 && it->path().extension() == ".save") ++conflicting;
    }
    ec.clear();
    out["conflictingCopies"] = conflicting;
    // Checked before reading so that an oversized file is never loaded. The same limit goes to
    // ReadAllBytes below, as the file could grow in between.
    if (size > GooglePlayGamesHandler::kMaxCloudRecordBytes) {
        out["error"] = std::to_string(size) + " bytes is too large to be a game data record";
        return out;
    }
    std::string why;
    const std::optional<engine::Bytes> bytes =
        engine::File::ReadAllBytes(path.string(), GooglePlayGamesHandler::kMaxCloudRecordBytes, &why);
    if (!bytes) {
        out["error"] = why.empty() ? "cannot be read" : why;
        return out;
    }
    if (bytes->empty()) {
        out["gameData"] = nullptr;  // opened but never written: the game counts it as no cloud record
        return out;
    }
    // Read as the start-up synchronisation reads it (the size is checked above).
    const std::optional<::GameData> record =
        GooglePlayGamesHandler::DecodeCloudRecord(GooglePlayGamesHandler::CloudText(*bytes).value_or(""));
    if (!record) {
        out["error"] = "not a game data record (not a JSON object); the game keeps its local record";
        return out;
    }
    Json parsed = Json::parse(record->ToJson(), nullptr, false);
    if (parsed.is_discarded()) {
        out["error"] = "its record does not convert to JSON";
        return out;
    }
    out["gameData"] = std::move(parsed);
    return out;
}

engine::DateTime MachineUtcNow() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return FromUnixMilliseconds(ms);
}

}  // namespace

std::string CloudFolderBeside(const std::string& dataDir) {
    // Normalising and dropping a trailing slash puts the suffix on the folder's own name: "saves/"
    // becomes "saves" and gives "saves.cloud". Without that step the result would be
    // "saves/.cloud", inside the folder, and would be deleted with it.
    fs::path data = fs::path(dataDir).lexically_normal();
    if (data.filename().empty()) data = data.parent_path();
    return data.string() + ".cloud";
}

const std::vector<StateSection>& StateSections() {
    // Built once on first use, so the returned reference stays valid. The order here is the order
    // in the document, and a new section only needs an entry in this list.
    static const std::vector<StateSection> sections = {
        {"preferences", ReadPreferences},
        {"gameData", ReadGameData},
        {"ownedProducts", ReadOwnedProducts},
        {"cloudCopy", ReadCloudCopy},
    };
    return sections;
}

nlohmann::ordered_json ReadState(const StateSource& source) {
    Json doc;
    doc["dataFolder"] = source.dataDir;
    doc["asOf"] = IsoUtc(source.nowUtc);  // the moment subscriptions are judged at
    for (const StateSection& section : StateSections()) doc[section.name] = section.read(source);
    return doc;
}

// The cloud folder and account key stay empty, which the readers resolve to the folder beside the
// data and the packaged profile's key.
nlohmann::ordered_json ReadState(const std::string& dataDir) { return ReadState(StateSource{dataDir, "", MachineUtcNow()}); }

int StateMain(const std::string& dataDir, std::ostream& out, std::ostream& err, const std::string& profilePath,
              std::optional<engine::DateTime> clock) {
    std::error_code ec;
    // Checked here because ReadState would accept a missing folder and simply show its sections as
    // absent.
    if (!fs::is_directory(dataDir, ec)) {
        err << "stuntline: error: " << dataDir
            << (fs::exists(dataDir, ec) ? " is a file, not a data folder" : ": no such data folder") << "\n";
        return 2;
    }
    StateSource source{dataDir, "", clock.value_or(MachineUtcNow())};
    if (!profilePath.empty()) {
        std::string why;
        const auto profile = sandbox::LoadProfile(profilePath, &why);
        if (!profile) {
            err << "stuntline: error: --profile " << why << "\n";
            return 2;
        }
        // Either value may be empty in the profile; the readers then use the same defaults as with
        // no profile.
        source.cloudFolder = profile->social.playServices.cloudFolder;
        source.accountKey = profile->store.accountKey;
    }
    // Preference values and paths can hold bytes that are not UTF-8; the replace handler
    // substitutes them where the default would throw. A section that reports an error still leaves
    // the exit code at 0.
    out << ReadState(source).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace app
