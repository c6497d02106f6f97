#pragma once
// A real preference store file in a temporary folder, bound for the test. Reopen() closes the
// store and opens the file again, as a new launch of the game would.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/prefs.h"
#include "runtime/sqlite_prefs.h"
#include "test_support.h"

namespace testing_support {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir("stuntline-store");
        engine::LogBook::Clear();
        Reopen();
        ASSERT_TRUE(store_->isPersistent());
    }
    void TearDown() override {
        engine::PlayerPrefs::Bind(nullptr);
        store_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void Reopen() {
        engine::PlayerPrefs::Bind(nullptr);
        store_.reset();
        store_ = engine::SqlitePrefs::Open(storePath());
        engine::PlayerPrefs::Bind(store_.get());
    }
    std::string storePath() const { return dir_ + "/prefs.sqlite"; }
    // The only log entry with exactly this text; fails when there are none or several.
    static void ExpectLoggedOnce(const std::string& text) {
        int n = 0;
        for (const auto& e : engine::LogBook::Entries()) n += e.text == text;
        EXPECT_EQ(n, 1) << "log entry \"" << text << "\"";
    }

    std::unique_ptr<engine::SqlitePrefs> store_;

private:
    std::string dir_;
};

}  // namespace testing_support
