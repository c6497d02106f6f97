#pragma once
// Finding and loading the server module (app/server_module.h).
#include <string>
#include <vector>

#include "app/server_module.h"

namespace app::server_module {

struct Loaded {
    const Entry* entry = nullptr;  // null: none could be used, and `error` says why
    std::string path;              // the file it came from
    std::string error;             // one line: each place tried and what stopped it
};

// Where the module is looked for, in order: beside the running program, then the folder the
// build put it in (so that test and benchmark programs elsewhere in the build find it).
std::vector<std::string> Candidates();

// Tries each candidate (a path, or a bare file name for the dynamic loader's own search) in turn
// and keeps the first that loads, has the entry point and speaks the program's ABI; a refused
// one is unloaded again. Loads anew at every call; the program uses Get().
Loaded Load(const std::vector<std::string>& candidates);

// The module of this process, from Candidates(): loaded by the first call, which a concurrent
// caller waits for, and never unloaded (the servers it makes run until the process ends).
const Loaded& Get();

}  // namespace app::server_module
