// `stuntline serve`: the configuration server on its own, with the Graph stand-in under "/graph"
// (so a session started with --server at it can sign in to Facebook), until the process is told
// to stop.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <mutex>

#include "app/cli.h"
#include "app/config_server.h"
#include "platform/log.h"

namespace app {

int ServeMain(int port, const std::string& root, std::optional<engine::DateTime> clock) {
    // Blocked before the server's threads exist, so they inherit the mask and the signal is
    // taken only by the sigwait below.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    static std::mutex printMutex;
    ConfigServerOptions options;
    options.root = root;
    options.port = port;
    options.graphFolder = std::string(STUNTLINE_CONTENT_DIR) + "/graph";
    // Without a run there is no device clock to follow: the server tells the time of its machine.
    options.clock = [clock] { return clock ? *clock : MachineLocalTime().local; };
    options.onRequest = [](const ServedRequest& r) {
        std::lock_guard lock(printMutex);
        std::cout << r.method << " " << r.target << " " << r.status << std::endl;
    };
    // The server's own complaints (why it cannot start, a file it cannot serve) go to the console.
    engine::LogBook::SetEcho([](const engine::LogEntry& e) {
        if (e.level != engine::LogLevel::Error) return;
        std::lock_guard lock(printMutex);
        std::cerr << "stuntline serve: " << e.text << std::endl;
    });
    auto server = ConfigServer::Start(std::move(options));
    if (!server) {
        std::cerr << "stuntline serve: cannot serve " << root << " on 127.0.0.1:" << port << "\n";
        engine::LogBook::SetEcho({});
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 1;
    }
    {
        std::lock_guard lock(printMutex);
        std::cout << "Config server listening on " << server->baseUrl() << " serving " << server->root()
                  << ", the Graph stand-in on " << server->baseUrl() << "/graph (Ctrl-C to stop)" << std::endl;
    }
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {}
    server->Stop();
    {
        std::lock_guard lock(printMutex);
        std::cout << "Config server stopped" << std::endl;
    }
    engine::LogBook::SetEcho({});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 0;
}

}  // namespace app
