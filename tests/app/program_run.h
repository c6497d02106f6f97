#pragma once
// The program as its command line runs it, in this process: the exit code and what it printed.
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace app_test {

struct Outcome {
    int code = -1;
    std::string out, err;
};

inline Outcome Program(const std::vector<std::string>& args) {
    Outcome o;
    app::ParseResult parsed = app::ParseArguments(args);
    if (!parsed.error.empty()) {
        o.code = 2;
        o.err = parsed.error;
        return o;
    }
    std::ostringstream out, err;
    o.code = app::Run(parsed.options, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

}  // namespace app_test
