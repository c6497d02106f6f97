// Whole-file writes: a write replaces the file (a new file renamed over it), except when the file
// is still the one this process wrote and flushed and already holds the bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "temp_store.h"

namespace {

using engine::Bytes;
using engine::File;

// Tells a replaced file from one left alone: renaming another file over the path changes the
// inode, writing in place keeps it. A missing file gives 0.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir("stuntline-files"); }
    void TearDown() override {
        // With an error code a failed clean-up is ignored instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

TEST_F(FilesTest, TheSameBytesAgainLeaveTheFlushedFileOtherBytesReplaceIt) {
    const std::string path = dir() + "/record.dat";
    ASSERT_TRUE(File::WriteAllBytes(path, Text("first")));
    const ino_t first = InodeOf(path);
    ASSERT_TRUE(File::WriteAllBytes(path, Text("first")));
    EXPECT_EQ(InodeOf(path), first) << "an unchanged record is not written again";

    ASSERT_TRUE(File::WriteAllBytes(path, Text("other")));
    // The new file is made while the old one still exists, so the two cannot share an inode.
    EXPECT_NE(InodeOf(path), first);
    EXPECT_EQ(File::ReadAllText(path), "other");
}

TEST_F(FilesTest, AFileChangedOrReplacedByAnotherProgramIsWrittenAgain) {
    const std::string path = dir() + "/record.dat";
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    // The first change opens the file without truncating it, so length and inode both stay; the
    // second keeps the bytes but brings a new inode; the third leaves no file.
    const Case cases[] = {
        {"rewritten in place with other bytes of the same length",
         [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::in | std::ios::out) << "FIRST"; }},
        {"replaced by another file with the same bytes",
         [](const std::string& p) {
             std::ofstream(p + ".copy", std::ios::binary) << "first";
             std::filesystem::rename(p + ".copy", p);
         }},
        {"deleted", [](const std::string& p) { std::filesystem::remove(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes this process the last writer again before each change.
        ASSERT_TRUE(File::WriteAllBytes(path, Text("first")));
        c.change(path);
        // Reads 0 after the deletion, which the newly written file's inode then differs from.
        const ino_t changed = InodeOf(path);
        ASSERT_TRUE(File::WriteAllBytes(path, Text("first")));
        EXPECT_EQ(File::ReadAllText(path), "first");
        EXPECT_NE(InodeOf(path), changed) << "written again";
    }
}

}  // namespace
