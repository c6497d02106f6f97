// libcurl is loaded only for what needs it: a default online session (plain http:// to the local
// server, local pictures) never loads it, and an https:// request does. Each case runs in a fresh
// copy of this program, since the run fixture of the other cases loads libcurl up front.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "platform/web.h"
#include "test_support.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "STUNTLINE_WEB_LIBRARY_CHILD";

bool LibcurlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libcurl") != std::string::npos) return true;
    return false;
}

// Runs this test program again for `test` alone, with the child variable set; its exit status.
int RunInFreshProcess(const std::string& test) {
    const std::string filter = "--gtest_filter=" + test;
    const std::string self = "/proc/self/exe";
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool InChild() { return std::getenv(kChildVariable) != nullptr; }

TEST(WebLibrary, ADefaultOnlineSessionNeverLoadsLibcurl) {
    if (!InChild()) {
        EXPECT_EQ(RunInFreshProcess("WebLibrary.ADefaultOnlineSessionNeverLoadsLibcurl"), 0);
        return;
    }
    ASSERT_FALSE(LibcurlMapped()) << "loaded before the session";
    const std::string dir = testing_support::MakeTempDir();
    app::ParseResult parsed = app::ParseArguments({"--data-dir", dir, "--quiet", "--seed", "1"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    std::ostringstream out, err;
    ASSERT_EQ(app::Run(parsed.options, out, err), 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("[server] local config server on loopback"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("session over"), std::string::npos) << out.str();
    EXPECT_FALSE(LibcurlMapped());
    testing_support::RemoveDataFolder(dir);
}

TEST(WebLibrary, AnHttpsRequestLoadsIt) {
    if (!InChild()) {
        EXPECT_EQ(RunInFreshProcess("WebLibrary.AnHttpsRequestLoadsIt"), 0);
        return;
    }
    ASSERT_FALSE(LibcurlMapped());
    auto req = engine::WebRequest::Get("https://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/", 5);
    req->Send();
    for (int i = 0; i < 500 && !req->isDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(req->isDone());
    EXPECT_EQ(req->result(), engine::WebRequest::Result::ConnectionError);
    EXPECT_TRUE(LibcurlMapped());
    engine::WebClient::CancelAll();
}

}  // namespace
