// The program's side of the local config server: it loads the server module when a server is
// first started and forwards to the server the module makes. What the module needs of the
// program (the log, the device clock) is handed to it here.
#include "app/config_server.h"

#include <cstdio>

#include "app/server_module_loader.h"
#include "platform/log.h"

namespace app {
namespace {

// The module writes into the program's log book, never a copy of its own.
constexpr server_module::Host kHost{
    .logError = [](std::string_view text) { engine::Debug::LogError(text); },
};

// "d-M-yyyy#HH:mm:ss": day and month without leading zeros.
std::string TimeText(const engine::DateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d#%02d:%02d:%02d", t.Day(), t.Month(), t.Year(), t.Hour(), t.Minute(), t.Second());
    return text;
}

}  // namespace

std::unique_ptr<ConfigServer> ConfigServer::Start(const std::string& root, int port) {
    ConfigServerOptions options;
    options.root = root;
    options.port = port;
    return Start(std::move(options));
}

std::unique_ptr<ConfigServer> ConfigServer::Start(ConfigServerOptions options) {
    const server_module::Loaded& module = server_module::Get();
    if (!module.entry) {
        engine::Debug::LogError("Config server: the server module cannot be loaded: " + module.error);
        return nullptr;
    }
    // The clock is read, and its time formatted, here: the module keeps no clock of its own.
    std::function<engine::DateTime()> clock =
        options.clock ? std::move(options.clock) : std::function<engine::DateTime()>(&engine::DeviceClock::Now);
    server_module::Options forwarded{
        .root = std::move(options.root),
        .port = options.port,
        .timeText = [clock = std::move(clock)] { return TimeText(clock()); },
        .graphFolder = std::move(options.graphFolder),
        .onRequest = std::move(options.onRequest),
        .workers = options.workers,
    };
    server_module::Server* server = module.entry->start(kHost, std::move(forwarded));
    if (!server) return nullptr;
    return std::unique_ptr<ConfigServer>(new ConfigServer(std::unique_ptr<server_module::Server>(server)));
}

ConfigServer::ConfigServer(std::unique_ptr<server_module::Server> server) : server_(std::move(server)) {}

ConfigServer::~ConfigServer() = default;  // the module's server stops as it goes

int ConfigServer::port() const { return server_->port(); }
std::string ConfigServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
const std::string& ConfigServer::root() const { return server_->root(); }
void ConfigServer::Stop() { server_->Stop(); }
std::vector<ServedRequest> ConfigServer::Requests() const { return server_->Requests(); }
int ConfigServer::CountRequests(std::string_view path) const { return server_->CountRequests(path); }
int ConfigServer::InstallCount(const std::string& gameId) const { return server_->InstallCount(gameId); }

}  // namespace app
