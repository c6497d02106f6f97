// The loopback server (`stuntline serve`, in a process of its own beside this benchmark): its
// start, ten concurrent downloads of a 100 MB file (the server's peak resident memory), a 1-byte
// range of that file, a normal request while 300 clients trickle their request heads, and how
// long a normal request waits while one connection sits silent. Clients are raw loopback sockets.
// STUNTLINE_BENCH_SERVER=http://127.0.0.1:PORT with STUNTLINE_BENCH_SERVER_PID=PID measures
// another server serving the same folder instead (the file must be there as big.bin).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_store.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint64_t kBigFileBytes = std::uint64_t{100} << 20;

std::string ProgramBeside() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto program = self.parent_path().parent_path() / "app" / "stuntline";
    return fs::exists(program) ? program.string() : std::string();
}

// The server under measurement: `stuntline serve` on a folder holding big.bin, or the one the
// environment names.
class ServerProcess {
public:
    ServerProcess() {
        if (const char* other = std::getenv("STUNTLINE_BENCH_SERVER")) {
            const std::string url = other;
            port_ = std::atoi(url.substr(url.rfind(':') + 1).c_str());
            if (const char* pid = std::getenv("STUNTLINE_BENCH_SERVER_PID")) pid_ = std::atoi(pid);
            external_ = true;
            return;
        }
        const std::string program = ProgramBeside();
        if (program.empty()) return;
        root_ = testing_support::MakeTempDir("stuntline-serve-bench");
        {
            std::ofstream big(root_ + "/big.bin", std::ios::binary);
            std::string block(1 << 20, 'x');
            for (std::uint64_t i = 0; i < kBigFileBytes / block.size(); ++i) big.write(block.data(), block.size());
        }
        std::ofstream(root_ + "/small.txt") << "hello stunts";
        port_ = FreePort();
        std::vector<std::string> args = {program, "serve", "--port", std::to_string(port_), "--root", root_};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = Clock::now();
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Started when it answers.
        while (pid_ && Clock::now() - start < std::chrono::seconds(5)) {
            if (Status("/small.txt") == 200) {
                startMs_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ~ServerProcess() {
        if (pid_ && !external_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!root_.empty()) fs::remove_all(root_);
    }
    [[nodiscard]] bool ok() const { return port_ > 0 && (external_ || startMs_ > 0); }
    [[nodiscard]] double startMs() const { return startMs_; }
    [[nodiscard]] int port() const { return port_; }

    // The server's resident memory and its peak since the last ResetPeak, in MB.
    double ResidentMB(const char* field = "VmRSS:") const {
        if (!pid_) return 0;
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
        return 0;
    }
    void ResetPeak() const {
        if (pid_) std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
    }

    int Connect() const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // One request on a new connection; the reply's status (0 for none). The body is read and
    // counted into `bodyBytes`.
    int Status(const std::string& path, const std::string& extra = {}, std::uint64_t* bodyBytes = nullptr) const {
        const int fd = Connect();
        if (fd < 0) return 0;
        const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
        if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) {
            close(fd);
            return 0;
        }
        std::string head;
        std::uint64_t total = 0;
        std::vector<char> buffer(256 * 1024);
        for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
            if (head.size() < 12) head.append(buffer.data(), static_cast<std::size_t>(std::min<ssize_t>(n, 64)));
            total += static_cast<std::uint64_t>(n);
        }
        close(fd);
        if (bodyBytes) *bodyBytes = total;
        return head.rfind("HTTP/1.", 0) == 0 && head.size() >= 12 ? std::atoi(head.c_str() + 9) : 0;
    }

private:
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        close(fd);
        return ntohs(addr.sin_port);
    }

    std::string root_;
    pid_t pid_ = 0;
    int port_ = 0;
    bool external_ = false;
    double startMs_ = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// From the spawn until the server answers its first request.
void BM_ServerStart(benchmark::State& state) {
    for (auto _ : state) {
        ServerProcess server;
        if (!server.ok()) {
            state.SkipWithError("the server did not start");
            return;
        }
        state.SetIterationTime(server.startMs() / 1000);
        state.counters["idle_MB"] = server.ResidentMB();
    }
}
BENCHMARK(BM_ServerStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten clients download the 100 MB file at once; the server's peak resident memory meanwhile.
void BM_TenDownloadsOf100MB(benchmark::State& state) {
    ServerProcess server;
    if (!server.ok()) return state.SkipWithError("the server did not start");
    double peak = 0, after = 0;
    for (auto _ : state) {
        server.ResetPeak();
        std::vector<std::thread> clients;
        std::vector<std::uint64_t> got(10, 0);
        for (int i = 0; i < 10; ++i) clients.emplace_back([&, i] { server.Status("/big.bin", {}, &got[i]); });
        for (auto& c : clients) c.join();
        for (std::uint64_t g : got)
            if (g < kBigFileBytes) return state.SkipWithError("a download was cut short");
        peak = std::max(peak, server.ResidentMB("VmHWM:"));
        after = server.ResidentMB();
    }
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = after;
}
BENCHMARK(BM_TenDownloadsOf100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 1-byte range of the 100 MB file, on a new connection each time.
void BM_OneByteRangeOf100MB(benchmark::State& state) {
    ServerProcess server;
    if (!server.ok()) return state.SkipWithError("the server did not start");
    for (auto _ : state)
        if (server.Status("/big.bin", "Range: bytes=52428800-52428800\r\n") != 206)
            return state.SkipWithError("no 206 for the range");
}
BENCHMARK(BM_OneByteRangeOf100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// 300 clients each send a request head a few bytes at a time and never finish it; meanwhile a
// normal request's time (p50 and p99 of 50).
void BM_NormalRequestBeside300SlowHeaders(benchmark::State& state) {
    ServerProcess server;
    if (!server.ok()) return state.SkipWithError("the server did not start");
    double p50 = 0, p99 = 0;
    for (auto _ : state) {
        std::vector<int> slow;
        for (int i = 0; i < 300; ++i)
            if (const int fd = server.Connect(); fd >= 0) slow.push_back(fd);
        const std::string start = "GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int fd : slow) (void)!send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        std::vector<double> times;
        for (int i = 0; i < 50; ++i) {
            // The slow clients go on trickling: a header line's byte each, between the requests.
            for (int fd : slow) (void)!send(fd, "X", 1, MSG_NOSIGNAL);
            const auto t0 = Clock::now();
            if (server.Status("/small.txt") != 200) {
                for (int fd : slow) close(fd);
                return state.SkipWithError("the normal request was not answered");
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        for (int fd : slow) close(fd);
        p50 = Percentile(times, 0.5);
        p99 = Percentile(times, 0.99);
        state.SetIterationTime(p50 / 1000);
    }
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
}
BENCHMARK(BM_NormalRequestBeside300SlowHeaders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One connection open and silent, as a stalled client beside the game: a normal request's time.
void BM_NormalRequestBesideASilentConnection(benchmark::State& state) {
    ServerProcess server;
    if (!server.ok()) return state.SkipWithError("the server did not start");
    const int silent = server.Connect();
    for (auto _ : state)
        if (server.Status("/small.txt") != 200) return state.SkipWithError("the normal request was not answered");
    close(silent);
}
BENCHMARK(BM_NormalRequestBesideASilentConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

}  // namespace
