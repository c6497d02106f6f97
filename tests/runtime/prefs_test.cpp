/*
 * Checks the preference store from both sides: through the PlayerPrefs facade, and through the
 * SQLite file underneath it. The usual path is to set values, call Reopen() and read them back, so
 * that the answer comes from the file and not from memory. Tests that handle the file themselves
 * first bind the facade to null and then reset store_, in that order, so the facade isn't left
 * pointing at a destroyed store and no connection of this process holds the file. Other tests kill
 * a child process in the middle of its work, or put unusable files at the store's path and compare
 * bytes before and after. Log entries tell which reason a file was refused for.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/store_fixture.h"
#include "runtime/sqlite_prefs.h"
#include "test_support.h"

namespace fs = std::filesystem;
using engine::LogBook;
using engine::LogLevel;
using engine::PlayerPrefs;
using engine::SqlitePrefs;

namespace {

// Binary mode keeps every byte as it is. A file that can't be opened gives an empty string, not an
// error, so a caller comparing two reads should first make sure that the earlier one isn't empty.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever was there. The stream is flushed and closed when the function returns, so the
// next open sees all the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Creates the file if there is none, and otherwise runs the SQL on the database already there, as
// the foreign values test does. A failed ASSERT here leaves only this helper; the calling test
// goes on.
void MakeSqliteFile(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
}

// The order of the names is unspecified, so callers either expect a single name or use the names
// as map keys.
std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Both fragments must stand in the same entry, and that entry must be an error; a warning doesn't
// count.
bool LoggedError(const std::string& a, const std::string& b) {
    for (const auto& e : LogBook::Entries())
        if (e.level == LogLevel::Error && e.text.find(a) != std::string::npos && e.text.find(b) != std::string::npos) return true;
    return false;
}

// The two deletes at the end have no expectation of their own: they only have to return with no
// store bound.
TEST(PlayerPrefsFacade, WithNoStoreBoundSetsAreDroppedAndGetsGiveDefaults) {
    PlayerPrefs::Bind(nullptr);
    PlayerPrefs::SetInt("LevelNo", 3);
    PlayerPrefs::SetString("player_name", "Ann");
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetString("player_name", "x"), "x");
    EXPECT_FALSE(PlayerPrefs::HasKey("LevelNo"));
    PlayerPrefs::DeleteKey("LevelNo");
    PlayerPrefs::DeleteAll();
}

class SqlitePrefsTest : public testing_support::StoreTest {
protected:
    // SQLite puts its side files, such as the "-wal" log, next to the database, so listing this
    // folder shows what an open has left behind.
    std::string folder() const { return fs::path(storePath()).parent_path().string(); }
};

TEST_F(SqlitePrefsTest, ValuesSurviveReopening) {
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    const std::string nul("a\0b", 3);
    PlayerPrefs::SetInt("GorvexVuzeAvailCash", 1);
    PlayerPrefs::SetInt("GorvexVuzeAvailCash", 4200);  // the later set wins
    PlayerPrefs::SetInt("Min", INT_MIN);
    PlayerPrefs::SetInt("Max", INT_MAX);
    PlayerPrefs::SetString("CurrentTime", "2024-05-01 10:00:00");
    PlayerPrefs::SetString("Empty", "");
    PlayerPrefs::SetString("Nul", nul);
    // As a key this would end the statement early if keys were pasted into the SQL text. It has to
    // come back as plain data, as do the UTF-8 bytes and quotes of its value.
    PlayerPrefs::SetString("x'); DROP TABLE prefs; --", "\xC3\xA9t\xC3\xA9 \"quoted\"");
    PlayerPrefs::SetInt("", 5);
    PlayerPrefs::SetString("Switch", "text first");
    PlayerPrefs::SetInt("Switch", 9);  // a key holds one value of either kind

    Reopen();
    ASSERT_TRUE(store_->isPersistent());
    EXPECT_EQ(PlayerPrefs::GetInt("GorvexVuzeAvailCash"), 4200);
    EXPECT_EQ(PlayerPrefs::GetInt("Min"), INT_MIN);
    EXPECT_EQ(PlayerPrefs::GetInt("Max"), INT_MAX);
    EXPECT_EQ(PlayerPrefs::GetString("CurrentTime"), "2024-05-01 10:00:00");
    EXPECT_TRUE(PlayerPrefs::HasKey("Empty"));
    EXPECT_EQ(PlayerPrefs::GetString("Empty", "default"), "");
    EXPECT_EQ(PlayerPrefs::GetString("Nul"), nul);
    EXPECT_EQ(PlayerPrefs::GetString("x'); DROP TABLE prefs; --"), "\xC3\xA9t\xC3\xA9 \"quoted\"");
    EXPECT_EQ(PlayerPrefs::GetInt(""), 5);
    EXPECT_EQ(PlayerPrefs::GetInt("Switch"), 9);
    EXPECT_EQ(PlayerPrefs::GetString("Switch", "none"), "none");
    // The string read of "Switch" just above met an integer, so a mismatch between the two
    // supported kinds is silent, unlike the foreign kinds tested further down.
    EXPECT_TRUE(LogBook::Entries().empty());
}

TEST_F(SqlitePrefsTest, GetsNeverCreateKeysAndTheOtherKindReadsAsTheDefault) {
    PlayerPrefs::SetString("player_name", "Ann");
    PlayerPrefs::SetInt("LevelNo", 2);
    EXPECT_EQ(PlayerPrefs::GetInt("Missing", 100), 100);
    EXPECT_EQ(PlayerPrefs::GetString("AlsoMissing", "BUY"), "BUY");
    EXPECT_EQ(PlayerPrefs::GetInt("player_name", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("LevelNo", "none"), "none");
    // A get that stored its default would leave a row behind, and that row would show up after
    // reopening.
    Reopen();
    EXPECT_FALSE(PlayerPrefs::HasKey("Missing"));
    EXPECT_FALSE(PlayerPrefs::HasKey("AlsoMissing"));
    EXPECT_EQ(PlayerPrefs::GetString("player_name"), "Ann");
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 2);
}

TEST_F(SqlitePrefsTest, DeletionsAreStored) {
    PlayerPrefs::SetInt("A", 1);
    PlayerPrefs::SetString("B", "b");
    PlayerPrefs::DeleteKey("A");
    PlayerPrefs::DeleteKey("NeverThere");
    Reopen();
    EXPECT_FALSE(PlayerPrefs::HasKey("A"));
    EXPECT_EQ(PlayerPrefs::GetString("B"), "b");
    PlayerPrefs::DeleteAll();
    Reopen();
    EXPECT_FALSE(PlayerPrefs::HasKey("B"));
    PlayerPrefs::SetInt("A", 3);  // the store goes on working after deleting everything
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("A"), 3);
}

// Rows of a kind the game never writes (someone edited the file) stay in the file as they are
// and read as missing, with a warning.
TEST_F(SqlitePrefsTest, ForeignValuesInTheTableReadAsMissing) {
    PlayerPrefs::SetInt("Ours", 1);
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    // These go into the table the store itself made. 1099511627776 is 2^40, an integer to SQLite
    // but too large for the 32-bit range of GetInt; the other three are a real, a blob and a null.
    MakeSqliteFile(storePath(),
                   "INSERT INTO prefs VALUES('Real', 1.5), ('Big', 1099511627776), ('Blob', x'00ff'), ('Null', NULL)");
    Reopen();
    for (const char* key : {"Real", "Big", "Blob", "Null"}) {
        // HasKey asks only whether the row exists, so it is true even though both gets fall back
        // to their defaults.
        EXPECT_TRUE(PlayerPrefs::HasKey(key)) << key;
        EXPECT_EQ(PlayerPrefs::GetInt(key, -7), -7) << key;
        EXPECT_EQ(PlayerPrefs::GetString(key, "d"), "d") << key;
        EXPECT_TRUE(LogBook::Contains(std::string("Preference \"") + key + "\"")) << key;
    }
    EXPECT_EQ(PlayerPrefs::GetInt("Ours"), 1);
    // A foreign value doesn't block its key: an ordinary set replaces it, while the other foreign
    // rows stay.
    PlayerPrefs::SetInt("Big", 3);
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("Big"), 3);
    EXPECT_TRUE(PlayerPrefs::HasKey("Real"));
}

// Forks a child that opens the store and runs `body`; the child never returns into the test.
template <class Body>
pid_t Child(const std::string& path, Body body) {
    // Returns the child's pid to the parent, or -1 if the fork failed, so callers check for a
    // positive value. The body is meant to end by a signal. Exit code 3 means the store couldn't
    // be opened persistently, 4 that the body returned. _exit skips the exit handlers and stream
    // flushing inherited from the test process.
    pid_t pid = fork();
    if (pid == 0) {
        auto store = SqlitePrefs::Open(path);
        if (!store->isPersistent()) _exit(3);
        body(*store);
        _exit(4);
    }
    return pid;
}

TEST_F(SqlitePrefsTest, ASetSurvivesTheProcessBeingKilledRightAfterIt) {
    PlayerPrefs::SetInt("GorvexVuzeAvailCash", 1);
    PlayerPrefs::Bind(nullptr);
    store_.reset();  // the child must not inherit an open connection

    pid_t pid = Child(storePath(), [](SqlitePrefs& s) {
        s.SetInt("GorvexVuzeAvailCash", 4200);
        s.SetString("CurrentTime", "2024-05-01 10:00:00");
        // SIGKILL can't be caught, so no destructor runs and SQLite never closes the file. What is
        // read back later is only what the two sets had already handed to the system.
        raise(SIGKILL);
    });
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    Reopen();
    ASSERT_TRUE(store_->isPersistent());
    EXPECT_EQ(PlayerPrefs::GetInt("GorvexVuzeAvailCash"), 4200);
    EXPECT_EQ(PlayerPrefs::GetString("CurrentTime"), "2024-05-01 10:00:00");
}

// The child reports every set it has finished; whatever it was doing when the parent kills it,
// every reported set must be in the file.
TEST_F(SqlitePrefsTest, EveryFinishedSetSurvivesAKillFromOutside) {
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = Child(storePath(), [&](SqlitePrefs& s) {
        close(fds[0]);
        for (std::int32_t i = 1;; ++i) {
            s.SetInt("Counter", i);
            s.SetString("Last", std::to_string(i));
            // The number is sent only after both sets have returned, so a number seen by the
            // parent stands for two finished writes. A write this small to a pipe is atomic, so
            // the reader gets whole integers.
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(5);
        }
    });
    ASSERT_GT(pid, 0);
    // With the parent's own write end still open, the read below would wait for ever if the child
    // died early, instead of seeing the end of the pipe.
    close(fds[1]);
    std::int32_t acknowledged = 0;
    // Takes one number per read and stops at 300, or sooner if the pipe ends; the check for
    // exactly 300 below tells the two apart.
    while (acknowledged < 300 && read(fds[0], &acknowledged, sizeof acknowledged) == sizeof acknowledged) {}
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(acknowledged, 300);

    Reopen();
    // The child may have run on before the signal reached it, so the file can be ahead. Killed
    // between its two sets in round 306, it would leave Counter at 306 and Last at 305, both at
    // least 300.
    EXPECT_GE(PlayerPrefs::GetInt("Counter"), acknowledged);
    EXPECT_GE(std::stoi(PlayerPrefs::GetString("Last", "0")), acknowledged);
}

struct UnusableFile {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* reason;  // part of the logged error
};

// The fixed seed gives the same bytes in every run, so a failure can be repeated.
std::string RandomBytes(std::size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// The cases go from no SQLite header at all, through a valid 16-byte header followed by 8176
// random bytes (8192 in all), to sound databases whose tables are not the store's. Each expects
// its own reason in the log.
const UnusableFile kUnusable[] = {
    {"garbage bytes", [](const std::string& p) { WriteBytes(p, RandomBytes(4096)); }, "not an SQLite database"},
    {"a short text", [](const std::string& p) { WriteBytes(p, "hello"); }, "not an SQLite database"},
    {"the SQLite header then garbage",
     [](const std::string& p) { WriteBytes(p, std::string("SQLite format 3\0", 16) + RandomBytes(8176)); },
     "not a readable SQLite database"},
    {"another program's database",
     [](const std::string& p) { MakeSqliteFile(p, "CREATE TABLE scores(x); INSERT INTO scores VALUES(1);"); },
     "no preference table"},
    {"a prefs table without STRICT",
     [](const std::string& p) {
         // The columns match the store's, but without STRICT an ANY column has numeric affinity:
         // the text "123" would be kept as the integer 123 and then read back as the wrong kind.
         MakeSqliteFile(p, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value ANY); INSERT INTO prefs VALUES('a', 1);");
     },
     "different layout"},
    {"a prefs table with other columns",
     [](const std::string& p) { MakeSqliteFile(p, "CREATE TABLE prefs(k TEXT PRIMARY KEY NOT NULL, v ANY) STRICT;"); },
     "different layout"},
};

TEST_F(SqlitePrefsTest, AFileThatIsNotAStoreIsLeftAsItWasAndTheRunGoesOnInMemory) {
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    fs::remove(storePath());
    for (const auto& c : kUnusable) {
        SCOPED_TRACE(c.what);
        fs::remove(storePath());
        c.make(storePath());
        const std::string before = ReadBytes(storePath());
        ASSERT_FALSE(before.empty());
        // Otherwise an error logged for the previous case, which has the same path, could satisfy
        // the checks below.
        LogBook::Clear();

        Reopen();
        EXPECT_FALSE(store_->isPersistent());
        EXPECT_TRUE(LoggedError(storePath(), c.reason));
        EXPECT_TRUE(LoggedError(storePath(), "kept in memory for this run only"));
        PlayerPrefs::SetInt("GorvexVuzeAvailCash", 800);
        PlayerPrefs::SetString("a", "b");
        EXPECT_EQ(PlayerPrefs::GetInt("GorvexVuzeAvailCash"), 800);
        PlayerPrefs::DeleteKey("a");
        PlayerPrefs::DeleteAll();
        // Leaves a value other than the default behind, so that the 0 expected after the next
        // Reopen() proves that nothing was kept.
        PlayerPrefs::SetInt("GorvexVuzeAvailCash", 900);

        Reopen();  // a second launch finds it just the same, and nothing was kept
        EXPECT_FALSE(store_->isPersistent());
        EXPECT_EQ(PlayerPrefs::GetInt("GorvexVuzeAvailCash"), 0);
        PlayerPrefs::Bind(nullptr);
        store_.reset();
        EXPECT_EQ(ReadBytes(storePath()), before);
        // The single name also rules out a journal, a log or a copy left beside the file.
        EXPECT_EQ(FolderNames(folder()), std::vector<std::string>{"prefs.sqlite"});
    }
}

// Another program's database in WAL mode whose last changes are still only in its log: any
// connection to it, closed, would fold the log into the file and delete it.
TEST_F(SqlitePrefsTest, AForeignFileInWalModeKeepsItsLogAndEveryByte) {
    const struct {
        const char* what;
        const char* beforeLog;  // in the file itself
        const char* inLog;      // only in the write-ahead log
    } cases[] = {
        {"a row in the log", "CREATE TABLE scores(x); INSERT INTO scores VALUES(1);", "INSERT INTO scores VALUES(2);"},
        // The file alone looks like an empty database, which would be taken for a new store.
        {"its whole schema in the log", "", "CREATE TABLE scores(x); INSERT INTO scores VALUES(1);"},
    };
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears side files too: a log left from the previous case would otherwise be taken as
        // belonging to the new database.
        for (const auto& e : fs::directory_iterator(folder())) fs::remove(e.path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
        // Automatic checkpoints are off so that nothing moves from the log into the file except
        // where the test asks for it.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.beforeLog, nullptr, nullptr, nullptr), SQLITE_OK);
        // The checkpoint moves the table and its first row into the file and empties the log,
        // leaving only the later insert there. The second case has nothing to move and keeps its
        // whole schema in the log.
        if (*c.beforeLog) {
            ASSERT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
        }
        ASSERT_EQ(sqlite3_exec(db, c.inLog, nullptr, nullptr, nullptr), SQLITE_OK);
        // Closing the last connection would normally checkpoint and delete the log, undoing the
        // setup.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
        ASSERT_TRUE(fs::exists(storePath() + "-wal"));
        std::map<std::string, std::string> before;
        for (const auto& name : FolderNames(folder())) before[name] = ReadBytes(folder() + "/" + name);
        LogBook::Clear();

        Reopen();
        EXPECT_FALSE(store_->isPersistent());
        // In the second case this reason can come only from reading the log as well, since the
        // file by itself shows no tables.
        EXPECT_TRUE(LoggedError(storePath(), "no preference table"));
        PlayerPrefs::SetInt("LevelNo", 4);
        PlayerPrefs::Bind(nullptr);
        store_.reset();
        std::map<std::string, std::string> after;
        for (const auto& name : FolderNames(folder())) after[name] = ReadBytes(folder() + "/" + name);
        // Comparing maps by name catches a file added, removed or changed. Passing a bool keeps
        // the binary contents out of the failure message.
        EXPECT_TRUE(after == before) << "the folder's files changed";
    }
}

TEST_F(SqlitePrefsTest, APathThatCannotBeOpenedIsReportedAndLeftAlone) {
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    fs::remove(storePath());
    // A folder now stands where the file should be, so the run has to go on in memory and put
    // nothing inside it.
    fs::create_directory(storePath());
    LogBook::Clear();
    Reopen();
    EXPECT_FALSE(store_->isPersistent());
    EXPECT_TRUE(LoggedError(storePath(), "folder"));
    PlayerPrefs::SetInt("LevelNo", 1);
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 1);
    EXPECT_TRUE(fs::is_directory(storePath()));
    EXPECT_TRUE(fs::is_empty(storePath()));

    // Here the parent folder is missing; the failed open must not create it.
    const std::string nowhere = folder() + "/missing/prefs.sqlite";
    auto store = SqlitePrefs::Open(nowhere);
    EXPECT_FALSE(store->isPersistent());
    EXPECT_TRUE(LoggedError(nowhere, "cannot be opened"));
    EXPECT_FALSE(fs::exists(folder() + "/missing"));
}

// A store bears the game's mark in its header and is opened at once; a file without it (a store
// made before the mark, any other database) is first looked at in a copy, made in the temporary
// folder (which the copy's folder, made and removed, leaves with a new modification time).
TEST_F(SqlitePrefsTest, AStoreBearingTheMarkOpensWithoutACopyAndAnOlderStoreGetsTheMark) {
    PlayerPrefs::SetInt("LevelNo", 4);
    // Still open, as a killed run leaves it: the mark is in the file already, not only in its log.
    EXPECT_EQ(ReadBytes(storePath()).substr(68, 4), "STLN");
    Reopen();
    EXPECT_EQ(ReadBytes(storePath()).substr(68, 4), "STLN");

    const std::string temp = folder() + "/temp";
    fs::create_directories(temp);
    // Restores the variable in its destructor, so a failed ASSERT that leaves the test early
    // doesn't redirect later tests. The flag keeps a variable that was unset apart from one set to
    // an empty string.
    struct TempFolder {
        std::string saved;
        bool had = false;
        explicit TempFolder(const std::string& path) {
            if (const char* t = std::getenv("TMPDIR")) saved = t, had = true;
            ::setenv("TMPDIR", path.c_str(), 1);
        }
        ~TempFolder() { had ? (void)::setenv("TMPDIR", saved.c_str(), 1) : (void)::unsetenv("TMPDIR"); }
    } redirected(temp);
    // Whether opening the store made a copy: the temporary folder's time, set far back first.
    auto openedWithACopy = [&] {
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
        EXPECT_EQ(::utimensat(AT_FDCWD, temp.c_str(), old, 0), 0);
        // The lambda does more than look: it replaces store_, so the checks after each call are
        // about the newly opened store.
        Reopen();
        struct stat st {};
        ::stat(temp.c_str(), &st);
        // Adding or removing an entry updates a folder's modification time, so a copy is noticed
        // even when it is already gone.
        return st.st_mtim.tv_sec != 946684800;
    };
    EXPECT_FALSE(openedWithACopy()) << "the marked store is opened at once";
    EXPECT_TRUE(store_->isPersistent());
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 4);

    // A store of the same layout without the mark, as older versions made them.
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    fs::remove(storePath());
    // Same table layout, but no application ID is set, so only the missing mark sets this file
    // apart.
    MakeSqliteFile(storePath(),
                   "PRAGMA journal_mode=WAL; CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value ANY) STRICT, WITHOUT ROWID;"
                   "INSERT INTO prefs VALUES('LevelNo', 6);");
    EXPECT_TRUE(openedWithACopy()) << "an unmarked file is looked at in a copy first";
    ASSERT_TRUE(store_->isPersistent());
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 6);
    EXPECT_FALSE(openedWithACopy()) << "accepted once, and marked";
    EXPECT_EQ(ReadBytes(storePath()).substr(68, 4), "STLN");
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 6);
}

TEST_F(SqlitePrefsTest, AnEmptyFileBecomesAStore) {
    PlayerPrefs::Bind(nullptr);
    store_.reset();
    // SQLite takes a file of zero bytes as a new database, so this one is accepted, while the five
    // bytes of "hello" above are refused.
    WriteBytes(storePath(), "");
    Reopen();
    EXPECT_TRUE(store_->isPersistent());
    PlayerPrefs::SetInt("LevelNo", 2);
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 2);
}

class PrefsInARun : public testing_support::RunTest {};

TEST_F(PrefsInARun, TheStoreLivesInTheDataFolderAndOutlivesTheRun) {
    StartRun();
    PlayerPrefs::SetInt("LevelNo", 2);
    EXPECT_TRUE(fs::is_regular_file(dataDir() + "/prefs.sqlite"));
    // Plays the next launch on the same data folder; the value can reach it only through the file.
    StartRun();
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 2);
}

TEST_F(PrefsInARun, AGarbageStoreFileDoesNotStopTheRun) {
    const std::string path = dataDir() + "/prefs.sqlite";
    // Written before the run starts, so that the run meets it when it opens its store.
    WriteBytes(path, "not a database at all");
    StartRun();
    EXPECT_TRUE(LoggedError(path, "not an SQLite database"));
    PlayerPrefs::SetInt("LevelNo", 2);
    EXPECT_EQ(PlayerPrefs::GetInt("LevelNo"), 2);
    StartRun();
    // The set above worked in memory only: after a second start the file still holds its original
    // text.
    EXPECT_EQ(ReadBytes(path), "not a database at all");
}

}  // namespace
