// The game data file against a real .NET BinaryFormatter (Mono): files .NET writes must read
// field for field here, and files we write must read field for field there. The oracle
// (fixtures/mono/GameDataOracle.cs) is compiled into a fresh folder for each test run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/mono/game_data_samples.h"
#include "platform/files.h"
#include "platform/serializer.h"
#include "progress/game_data.h"
#include "test_support.h"

using engine::BinaryFormatter;
using engine::Bytes;
using engine::File;
using engine::SerialObject;
using engine::SerialStringList;
namespace samples = game_data_samples;

namespace {

// Returns the first match in PATH order, or an empty string, which SetUp turns into a skipped
// test.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // A shell reads an empty PATH entry as the current folder; here it is passed over.
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Wraps a text as one shell word. A quote inside closes the word, adds an escaped quote and opens
// it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Result {
    // Stays -1 when the command could not be started, so it cannot be mistaken for exit code 0.
    int status = -1;
    std::string out;
};

Result RunCommand(const std::string& command) {
    Result r;
    // popen hands the command to a shell, which is why callers quote their paths. Error output
    // joins the normal output, so a failing assertion can print the compiler's or the oracle's own
    // message.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A process ended by a signal has no exit code and counts as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Hex keeps the comparison free of console encodings: "é" prints as s:c3a9. The prefix keeps an
// empty text ("s:") apart from a missing one ("null").
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h = "s:";
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// The oracle's printout of a record, computed from our side.
std::string Printout(const SerialObject& o) {
    std::string text;
    // One name=value line for each member, in stored order. A list of "a" and a null prints as
    // list:2:s:61,null. The result is compared as a whole with the oracle's output, so a change of
    // format has to be made on both sides.
    for (const auto& m : o.members) {
        text += m.name + "=";
        if (auto* b = std::get_if<bool>(&m.value)) text += *b ? "true" : "false";
        else if (auto* i = std::get_if<std::int32_t>(&m.value)) text += std::to_string(*i);
        else if (auto* l = std::get_if<std::int64_t>(&m.value)) text += std::to_string(*l);
        else if (auto* s = std::get_if<std::optional<std::string>>(&m.value)) text += *s ? Hex(**s) : "null";
        else if (auto* list = std::get_if<std::optional<SerialStringList>>(&m.value)) {
            if (!*list) {
                text += "null";
            } else {
                text += "list:" + std::to_string((*list)->size()) + ":";
                for (std::size_t k = 0; k < (*list)->size(); ++k)
                    text += (k ? "," : "") + ((**list)[k] ? Hex(*(**list)[k]) : std::string("null"));
            }
        }
        text += "\n";
    }
    return text;
}

// The oracle is compiled once for the suite and shared through static members. SetUp then decides
// for each test: missing tools skip it, a failed compilation fails it.
class DotNetOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mcs_ = FindOnPath("mcs");
        mono_ = FindOnPath("mono");
        // Leaves dir_ empty, so the teardown has nothing to delete.
        if (mcs_.empty() || mono_.empty()) return;
        dir_ = testing_support::MakeTempDir("stuntline-oracle");
        exe_ = dir_ + "/Assembly-CSharp.exe";
        const Result built =
            RunCommand(Quote(mcs_) + " -nologo -out:" + Quote(exe_) + " " + Quote(samples::FixturePath("GameDataOracle.cs")));
        // An empty buildError_ stands for success, so a compiler that fails without printing
        // anything still needs a text here.
        if (built.status != 0) buildError_ = built.out.empty() ? "mcs failed" : built.out;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    void SetUp() override {
        if (mcs_.empty() || mono_.empty())
            GTEST_SKIP() << "mcs and mono are not on PATH (package mono-devel); the .NET comparison is skipped";
        ASSERT_TRUE(buildError_.empty()) << "the oracle did not compile:\n" << buildError_;
    }

    static Result Oracle(const std::string& mode, const std::string& file) {
        return RunCommand(Quote(mono_) + " " + Quote(exe_) + " " + mode + " " + Quote(file));
    }
    static std::string TempFile(const std::string& name) { return dir_ + "/" + name; }

    static inline std::string mcs_, mono_, dir_, exe_, buildError_;
};

}  // namespace

TEST_F(DotNetOracle, ItsFilesAreTheFixturesAndReadFieldForField) {
    // Each mode name is used three times: "rich" asks the oracle for write-rich, names the
    // temporary file rich.dat and picks the fixture GameData_rich.dat.
    const std::pair<const char*, SerialObject> modes[] = {
        {"rich", samples::Rich()}, {"plain", samples::Plain()}, {"empty", samples::Empty()}};
    for (const auto& [mode, expected] : modes) {
        const std::string file = TempFile(std::string(mode) + ".dat");
        const Result written = Oracle(std::string("write-") + mode, file);
        ASSERT_EQ(written.status, 0) << written.out;
        auto bytes = File::ReadAllBytes(file);
        ASSERT_TRUE(bytes.has_value()) << mode;
        // Ties the stored fixtures to a live formatter, so tests that read the fixtures can run
        // without Mono.
        EXPECT_EQ(*bytes, samples::Fixture(std::string("GameData_") + mode + ".dat")) << mode;

        std::string error;
        auto object = BinaryFormatter::Deserialize(*bytes, &error);
        ASSERT_TRUE(object.has_value()) << mode << ": " << error;
        EXPECT_EQ(*object, expected) << mode;
        // .NET agrees with its own printout of the record we expect.
        const Result read = Oracle("read", file);
        ASSERT_EQ(read.status, 0) << read.out;
        EXPECT_EQ(read.out, Printout(expected)) << mode;
    }
}

TEST_F(DotNetOracle, OurFilesReadFieldForField) {
    // The game's own record, written as the handler writes it.
    auto record = GameData::FromSerialObject(samples::Rich());
    ASSERT_TRUE(record.has_value());

    // Every shape our writer has: a null run of more than 255 slots, single nulls, strings
    // shared between the root and both lists, a string with a three-byte length prefix.
    SerialObject big = samples::Rich();
    // With values in slots 0, 2 and 299, slot 1 is a single null and slots 3 to 298 form a run of
    // 296, more than a one-byte count can hold.
    SerialStringList owned(300, std::nullopt);
    owned[0] = "com.maker.racer";
    owned[2] = "Ünïcödé ✓ 😀 ключ";
    // The length prefix carries 7 bits a byte: two bytes reach 16383, so 20000 takes three. The
    // same text goes into a root member below, which makes it a shared string.
    owned[299] = std::string(20000, 'q');
    big.members[13].value = owned;
    big.members[11].value = std::optional<std::string>(std::string(20000, 'q'));
    big.members[14].value = SerialStringList{std::nullopt, "", "com.maker.racer", std::nullopt};

    // The printout is computed from the object that was serialised. For "record" that is the
    // converted record, in which a null list entry of the sample has become an empty text.
    const std::pair<const char*, SerialObject> files[] = {
        {"record", record->ToSerialObject()}, {"big", big}, {"plain", samples::Plain()}, {"empty", samples::Empty()}};
    for (const auto& [name, object] : files) {
        const std::string file = TempFile(std::string("ours-") + name + ".dat");
        ASSERT_TRUE(File::WriteAllBytes(file, BinaryFormatter::Serialize(object)));
        const Result read = Oracle("read", file);
        ASSERT_EQ(read.status, 0) << name << ": " << read.out;
        EXPECT_EQ(read.out, Printout(object)) << name;
    }
}
