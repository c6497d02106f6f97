#pragma once
// Shared fixture for scenario tests: a fresh application run in a temporary data folder.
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
#include "platform/scenes.h"
#include "runtime/app_run.h"

namespace testing_support {

inline std::string MakeTempDir(const std::string& prefix = "stuntline-test") {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = ::mkdtemp(templ.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
}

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

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = MakeTempDir();
        engine::LogBook::Clear();
    }
    void TearDown() override {
        run_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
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
