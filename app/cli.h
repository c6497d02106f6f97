#pragma once
// Command line of the stuntline program.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    std::optional<std::string> scene;  // run this scene instead of booting the game
    double seconds = 0;                // 0: the default session length
    int fps = 60;
    std::string dataDir;               // empty: the XDG default
    std::uint64_t seed = 1;
    bool serve = false;                // `stuntline serve`: run the config server only
    int servePort = 0;
    std::string serveRoot;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // non-empty: the arguments were not understood
};

ParseResult ParseArguments(const std::vector<std::string>& args);
std::string UsageText();
// $XDG_DATA_HOME/stuntline, else $HOME/.local/share/stuntline, else ./stuntline-data.
std::string DefaultDataDir();

// Runs the program; returns the process exit code.
int Run(const Options& options);

}  // namespace app
