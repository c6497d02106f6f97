// The two halves of the preference soak (scripts/soak.sh).
//
//   stuntline_prefs_soak write STORE RUN
//       Sets "run<RUN>.<i>" = i and "Counter" = i for i = 1, 2, ... until killed, and after each
//       set has returned writes the line "<i>" to standard output: a line there is a promise
//       that the value is in the file.
//   stuntline_prefs_soak check STORE ACKS
//       ACKS holds one line "<run> <last acknowledged i>" per killed writer. Opens the store as
//       the game would, checks that every acknowledged value of every run is there (and that
//       "Counter" is at least the last run's count), and runs
//       SQLite's integrity check on the file. Prints one line; exit status 0 when all held, 1 when
//       a value was lost or the file is damaged, 2 on a usage or set-up error.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/log.h"
#include "platform/prefs.h"
#include "runtime/sqlite_prefs.h"

namespace {

std::string Key(long run, long i) { return "run" + std::to_string(run) + "." + std::to_string(i); }

int Write(const std::string& path, long run) {
    engine::LogBook::SetCapacity(16);
    auto store = engine::SqlitePrefs::Open(path);
    if (!store->isPersistent()) {
        std::fprintf(stderr, "soak: %s cannot be used as a store\n", path.c_str());
        return 2;
    }
    for (long i = 1;; ++i) {
        store->SetInt(Key(run, i), static_cast<std::int32_t>(i));
        store->SetString("Counter", std::to_string(i));
        const std::string line = std::to_string(i) + "\n";
        // Unbuffered: what the parent reads is exactly what has returned.
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
    }
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            result.clear();
            while (sqlite3_step(st) == SQLITE_ROW) {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                if (!result.empty()) result += "; ";
                result += text ? text : "";
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

int Check(const std::string& path, const std::string& acksPath) {
    engine::LogBook::SetCapacity(16);
    std::ifstream acks(acksPath);
    if (!acks) {
        std::fprintf(stderr, "soak: cannot read %s\n", acksPath.c_str());
        return 2;
    }
    long lost = 0, kept = 0, runs = 0;
    {
        auto store = engine::SqlitePrefs::Open(path);
        if (!store->isPersistent()) {
            std::printf("soak check: the store cannot be opened any more\n");
            return 1;
        }
        long run = 0, last = 0;
        long latest = -1;  // the last run's acknowledged count: its Counter was not overwritten since
        while (acks >> run >> last) {
            latest = last;
            ++runs;
            for (long i = 1; i <= last; ++i) {
                std::int32_t value = 0;
                if (store->GetInt(Key(run, i), value) && value == i) ++kept;
                else ++lost;
            }
        }
        std::string counter;
        if (latest > 0 && (!store->GetString("Counter", counter) || std::strtol(counter.c_str(), nullptr, 10) < latest)) ++lost;
    }
    const std::string integrity = IntegrityCheck(path);
    std::printf("soak check: %ld runs, %ld acknowledged sets kept, %ld lost, integrity %s\n", runs, kept, lost,
                integrity.c_str());
    return lost == 0 && integrity == "ok" ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && mode == "write") return Write(argv[2], std::strtol(argv[3], nullptr, 10));
    if (argc == 4 && mode == "check") return Check(argv[2], argv[3]);
    std::fprintf(stderr, "usage: stuntline_prefs_soak write STORE RUN | check STORE ACKS\n");
    return 2;
}
