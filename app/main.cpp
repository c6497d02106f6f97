#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::ParseResult parsed = app::ParseArguments(args);
    if (!parsed.error.empty()) {
        std::cerr << "stuntline: error: " << parsed.error << "\n" << app::ShortUsage();
        return 2;
    }
    return app::Run(parsed.options);
}
