// Finding and loading the server module: where it is looked for, and what makes a file unusable,
// said in one line that names each place tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config_server.h"
#include "app/server_module_loader.h"
#include "platform/log.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace module = app::server_module;

// Both paths are set by the build, so the tests load the modules just built and not ones installed
// elsewhere.
const std::string kBuiltModule = STUNTLINE_SERVER_MODULE;
const std::string kWrongAbiModule = STUNTLINE_WRONG_ABI_MODULE;

class ServerModuleTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir("stuntline-module"); }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed cleanup cannot hide the result
        // of the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

// Every candidate is loaded alone, so the error can only be about that one file.
TEST_F(ServerModuleTest, AFileThatIsNotAUsableModuleIsRefusedWithItsReason) {
    const std::string text = dir_ + "/" + module::kFileName;
    std::ofstream(text) << "not a shared object";
    struct Case {
        std::string candidate;
        std::vector<std::string> reason;  // each part appears in the error
    };
    // The four rows fail at successive stages: no file, a file that is no shared object, a real
    // library without the entry point, and a module whose entry gives another ABI. For the text
    // file only its path is expected, since the rest of the message is the dynamic loader's.
    // libm.so.6 is a bare name, found through the system's library search.
    const Case cases[] = {
        {dir_ + "/none/" + module::kFileName, {dir_ + "/none/" + module::kFileName, "No such file"}},
        {text, {text}},
        {"libm.so.6", {"libm.so.6 has no entry point stuntline_server_module"}},
        {kWrongAbiModule,
         {kWrongAbiModule + " is a server module of ABI " + std::to_string(module::kAbiVersion + 1) +
          ", the program's is " + std::to_string(module::kAbiVersion)}},
    };
    for (const Case& c : cases) {
        const module::Loaded loaded = module::Load({c.candidate});
        EXPECT_EQ(loaded.entry, nullptr) << c.candidate;
        EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
        for (const std::string& part : c.reason) EXPECT_NE(loaded.error.find(part), std::string::npos) << loaded.error;
    }
    // An empty list has its own message; otherwise the caller would get a null entry with no
    // reason.
    EXPECT_EQ(module::Load({}).error, "no place to look for it");
}

TEST_F(ServerModuleTest, TheFirstUsableCandidateIsKeptAndTheRefusalsBeforeItAreForgotten) {
    // The third of four candidates is the usable one. The two refusals before it must leave no
    // trace in error, and the bad module after it must not disturb the result.
    const module::Loaded loaded = module::Load({dir_ + "/" + module::kFileName, kWrongAbiModule, kBuiltModule, kWrongAbiModule});
    ASSERT_NE(loaded.entry, nullptr) << loaded.error;
    EXPECT_EQ(loaded.path, kBuiltModule);
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.entry->abiVersion, module::kAbiVersion);

    // The same first two candidates without the good one: now both reasons are kept, in the order
    // tried and joined by "; ".
    const module::Loaded none = module::Load({dir_ + "/" + module::kFileName, kWrongAbiModule});
    EXPECT_EQ(none.entry, nullptr);
    EXPECT_NE(none.error.find("No such file"), std::string::npos) << none.error;
    EXPECT_NE(none.error.find("; " + kWrongAbiModule + " is a server module of ABI"), std::string::npos) << none.error;
}

// A test program lives in another folder than the module: it finds the build's one, after
// looking beside itself first.
TEST_F(ServerModuleTest, ProgramsElsewhereInTheBuildFindTheBuildsModule) {
    const std::vector<std::string> places = module::Candidates();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(fs::path(places[0]).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
    // equivalent compares the files and not the spelling of the paths, so a relative part or a
    // link in the candidate does no harm.
    EXPECT_TRUE(fs::equivalent(places[1], kBuiltModule)) << places[1];
    // Held by reference on purpose: a copy would have its own address, and the last check, that
    // Get returns the same object again, would fail.
    const module::Loaded& loaded = module::Get();
    ASSERT_NE(loaded.entry, nullptr) << loaded.error;
    EXPECT_TRUE(fs::equivalent(loaded.path, kBuiltModule)) << loaded.path;
    EXPECT_EQ(&module::Get(), &loaded);
}

// The module has no log of its own: what it reports is in the program's log book.
TEST_F(ServerModuleTest, TheModuleReportsIntoTheProgramsLog) {
    // The counts below are exact, so lines logged earlier in this process have to go first.
    engine::LogBook::Clear();
    EXPECT_EQ(app::ConfigServer::Start(dir_ + "/no-such-folder"), nullptr);
    EXPECT_EQ(engine::LogBook::Count("Config server: " + dir_ + "/no-such-folder is not a folder"), 1);
    app::ConfigServerOptions options;
    // The root exists and only the graph folder is missing, so the server must still start, with
    // the lack logged. The missing root above is different: there Start returns null.
    options.root = dir_;
    options.graphFolder = dir_ + "/no-graph";
    auto server = app::ConfigServer::Start(std::move(options));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(engine::LogBook::Count("Graph stand-in: " + dir_ + "/no-graph has no users.json; no Graph routes"), 1);
}

}  // namespace
