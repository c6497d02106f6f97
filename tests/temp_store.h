#pragma once
// Temporary places for tests and benchmarks (no test framework needed here): a fresh folder, and
// a real preference store file in one, bound to PlayerPrefs while it lives.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/prefs.h"
#include "runtime/sqlite_prefs.h"

namespace testing_support {

// A new, empty folder under the system's temporary folder; the caller removes it.
inline std::string MakeTempDir(const std::string& prefix = "stuntline-test") {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = ::mkdtemp(templ.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
}

// A store file in a fresh temporary folder, bound to PlayerPrefs; unbound and removed, folder
// and all, when it goes. Reopen() closes the store and opens the file again, as a new launch of
// the game would.
class TempStore {
public:
    explicit TempStore(const std::string& prefix = "stuntline-store") : dir_(MakeTempDir(prefix)) { Reopen(); }
    ~TempStore() {
        engine::PlayerPrefs::Bind(nullptr);
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    void Reopen() {
        engine::PlayerPrefs::Bind(nullptr);
        store_.reset();
        store_ = engine::SqlitePrefs::Open(path());
        engine::PlayerPrefs::Bind(store_.get());
    }
    [[nodiscard]] std::string path() const { return dir_ + "/prefs.sqlite"; }
    [[nodiscard]] const std::string& folder() const { return dir_; }
    [[nodiscard]] bool persistent() const { return store_ && store_->isPersistent(); }
    engine::SqlitePrefs& store() { return *store_; }

private:
    std::string dir_;
    std::unique_ptr<engine::SqlitePrefs> store_;
};

}  // namespace testing_support
