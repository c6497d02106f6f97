// Every source file in the tree is part of the build: each .cpp under a folder the build reads is
// compiled into some target, and each header there is included by some file. A file the build
// has forgotten still looks like code to the next reader, and nothing checks that it compiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = STUNTLINE_SOURCE_DIR;

struct BuildSources {
    std::set<fs::path> dirs;     // every folder with a CMakeLists.txt the build read
    std::set<fs::path> sources;  // every source file of every target
};

BuildSources ReadBuildSources() {
    BuildSources build;
    std::ifstream in(STUNTLINE_TARGET_SOURCES);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("dir ", 0) == 0) build.dirs.insert(fs::path(line.substr(4)).lexically_normal());
        if (line.rfind("source ", 0) == 0) {
            const std::size_t file = line.find(' ', 7);
            if (file != std::string::npos) build.sources.insert(fs::path(line.substr(file + 1)).lexically_normal());
        }
    }
    return build;
}

// The source files of the folders the build reads: the tree under each, without the build's own
// output and without folders that are not code (the repository's metadata, the build trees).
std::vector<fs::path> FilesUnder(const std::set<fs::path>& dirs, const std::string& extension) {
    std::vector<fs::path> files;
    for (const fs::path& dir : dirs) {
        if (dir == kRoot.lexically_normal()) continue;  // the top folder holds no sources of its own
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename().string().starts_with(".")) it.disable_recursion_pending();
            if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path().lexically_normal());
        }
    }
    return files;
}

// The quoted includes of every C++ file in those folders.
std::vector<std::string> QuotedIncludes(const std::set<fs::path>& dirs) {
    std::vector<std::string> includes;
    for (const char* extension : {".cpp", ".h"})
        for (const fs::path& file : FilesUnder(dirs, extension)) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                const std::size_t at = line.find("#include \"");
                if (at == std::string::npos) continue;
                const std::size_t end = line.find('"', at + 10);
                if (end != std::string::npos) includes.push_back(line.substr(at + 10, end - at - 10));
            }
        }
    return includes;
}

std::string Relative(const fs::path& file) { return file.lexically_relative(kRoot).generic_string(); }

TEST(TargetMembership, TheBuildReadsTheSourceFolders) {
    const BuildSources build = ReadBuildSources();
    for (const char* folder : {"src", "content", "app", "tests", "tools", "fuzz"})
        EXPECT_TRUE(build.dirs.count((kRoot / folder).lexically_normal())) << folder << " is not read by the build";
    EXPECT_GT(build.sources.size(), 100u);
}

TEST(TargetMembership, EverySourceFileIsCompiledIntoATarget) {
    const BuildSources build = ReadBuildSources();
    for (const fs::path& file : FilesUnder(build.dirs, ".cpp"))
        EXPECT_TRUE(build.sources.count(file)) << Relative(file) << " is in no target";
}

TEST(TargetMembership, EveryHeaderIsIncluded) {
    const BuildSources build = ReadBuildSources();
    const std::vector<std::string> includes = QuotedIncludes(build.dirs);
    for (const fs::path& header : FilesUnder(build.dirs, ".h")) {
        const std::string path = Relative(header);
        bool included = false;
        for (const std::string& include : includes)
            if (path == include || path.ends_with("/" + include)) {
                included = true;
                break;
            }
        EXPECT_TRUE(included) << path << " is included by no file";
    }
}

}  // namespace
