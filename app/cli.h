#pragma once
// The stuntline program's command line: its options read from the arguments, the usage text, and
// the defaults that depend on the machine (the data folder, the local time). What a run does with
// the options is app/session.h.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/session.h"
#include "platform/datetime.h"

namespace app {

struct ParseResult {
    Options options;
    std::string error;  // non-empty: the arguments were not understood
};

ParseResult ParseArguments(const std::vector<std::string>& args);
std::string UsageText();
// A few lines that follow a usage error's one-line message.
std::string ShortUsage();
// $XDG_DATA_HOME/stuntline, else $HOME/.local/share/stuntline, else ./stuntline-data.
std::string DefaultDataDir();
// The machine's local date and time now, with its offset from UTC in minutes.
struct MachineTime {
    engine::DateTime local;
    int utcOffsetMinutes = 0;
};
MachineTime MachineLocalTime();

// Whether a run asks to be seen (a window or pictures).
bool WantsViews(const Options& options);
// The keys a person plays with in the window (in --help and the window's hint line).
std::string WindowKeysHelp();

}  // namespace app
