#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/cli.h"
#include "app/farm.h"

#ifndef STUNTLINE_WITH_VIEWS
namespace {

// `stuntline` is headless: a run that asks to be seen goes to `stuntline-view` beside it (the same
// program with drawing), with the same arguments, before anything of the run has happened.
[[noreturn]] void HandToTheViewer(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path viewer = ec ? std::filesystem::path("stuntline-view") : self.parent_path() / "stuntline-view";
    if (!ec) {
        argv[0] = const_cast<char*>(viewer.c_str());
        ::execv(viewer.c_str(), argv);
    }
    std::cerr << "stuntline: error: a window or pictures need " << viewer.string() << ": "
              << (ec ? ec.message() : std::strerror(errno)) << "\n";
    std::exit(2);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "farm") return app::farm::FarmMain({args.begin() + 1, args.end()}, std::cout, std::cerr);
    app::ParseResult parsed = app::ParseArguments(args);
    if (!parsed.error.empty()) {
        std::cerr << "stuntline: error: " << parsed.error << "\n" << app::ShortUsage();
        return 2;
    }
#ifndef STUNTLINE_WITH_VIEWS
    if (app::WantsViews(parsed.options)) HandToTheViewer(argv);
#endif
    // Ctrl-C and a stop from outside are the player leaving the app: the session ends as the
    // game would on a phone, with what it printed and saved kept.
    app::CatchStopSignals();
    app::SessionIo io;
#ifdef STUNTLINE_WITH_VIEWS
    io.views = app::OpenWindowAndPictures;
#endif
    io.stopRequested = app::StopSignal;
    return app::RunSession(parsed.options, io);
}
