#pragma once
// Shared fixture for scenario tests: a fresh application run in a data folder of its own per case,
// and no outside service or settings left installed for the next case.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "runtime/app_run.h"
#include "sandbox/profile.h"
#include "sandbox/store.h"
#include "services/settings.h"
#include "temp_store.h"

namespace testing_support {

// A loopback port nobody listens on: bound, then closed again.
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// Scene queries, as a player sees the loaded scenes. Named: the first object of that name, hidden
// ones included. Shown: whether an object of that name is shown (active in the hierarchy).
inline engine::GameObject* Named(const std::string& name) {
    auto all = engine::GameObject::FindAllByName(name);
    return all.empty() ? nullptr : all.front();
}
inline bool Shown(const std::string& name) { return engine::GameObject::Find(name) != nullptr; }

// Deletes a case's data folder and the store account's ledger the store stand-in kept beside it.
inline void RemoveDataFolder(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const std::string ledger = sandbox::StoreLedgerFile(dir);
    for (const char* suffix : {"", ".refused", ".unreadable"}) std::filesystem::remove(ledger + suffix, ec);
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = MakeTempDir();
        engine::LogBook::Clear();
    }
    void TearDown() override {
        run_.reset();
        sandbox::UninstallServices();
        Settings::Uninstall();
        RemoveDataFolder(dataDir_);
    }
    // Starts a run; the scene builder (if any) is registered as "Test" and loaded.
    engine::ApplicationRun& StartRun(std::function<void()> scene = {}, engine::RunOptions options = {}) {
        run_.reset();
        if (options.dataDir.empty()) options.dataDir = dataDir_;
        run_ = std::make_unique<engine::ApplicationRun>(options);
        if (scene) {
            engine::SceneRegistry::Register("Test", 90, std::move(scene));
            run_->Boot("Test");
        }
        return *run_;
    }
    engine::ApplicationRun& run() { return *run_; }
    engine::World& world() { return run_->world(); }
    void Frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) run_->Step(dt);
    }
    const std::string& dataDir() const { return dataDir_; }

private:
    std::string dataDir_;
    std::unique_ptr<engine::ApplicationRun> run_;
};

}  // namespace testing_support
