// Scenes are named in one header (progress/scene_names.h) and built from one table
// (content/scenes/registry.cpp); code elsewhere names a scene through the header, so a renamed
// scene or a new level kind is one change. Tests may spell the names out: they check them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/scenes/registry.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = STUNTLINE_SOURCE_DIR;

// The code of a line without its comment: from the first "//" outside a string literal.
std::string CodeOf(const std::string& line) {
    bool inString = false;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && inString) {
            ++i;
            continue;
        }
        if (line[i] == '"') inString = !inString;
        if (!inString && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
    }
    return line;
}

TEST(SceneNames, NoCodeSpellsOutARegisteredSceneName) {
    std::vector<std::string> quoted;
    // The start-up scene shares its name with the service object it holds, which code names as an
    // object; that one name is left to review.
    for (const std::string& name : content::SceneNames())
        if (name != "PluginManager") quoted.push_back('"' + name + '"');
    ASSERT_FALSE(quoted.empty());
    const std::vector<fs::path> allowed = {kRoot / "src/progress/scene_names.h", kRoot / "content/scenes/registry.cpp"};
    for (const char* folder : {"src", "content", "app", "bench", "tools", "fuzz"})
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
            const fs::path& file = entry.path();
            if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")) continue;
            if (std::find(allowed.begin(), allowed.end(), file) != allowed.end()) continue;
            std::ifstream in(file);
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                const std::string code = CodeOf(line);
                for (const std::string& name : quoted)
                    EXPECT_EQ(code.find(name), std::string::npos)
                        << file.lexically_relative(kRoot).generic_string() << ":" << n << " names the scene " << name
                        << " (use progress/scene_names.h)";
            }
        }
}

}  // namespace
