#pragma once
// The tests' HTTP server: a real server on a free 127.0.0.1 port, listening on a thread of its
// own. A test adds its routes with On() before Start(). A handler that holds its reply does so
// with Hold(), which gives up when the server stops, so stopping never waits long for it. It
// serves one request per connection: cpp-httplib gives each connection a thread of a small pool
// for as long as it is kept alive, and libcurl keeps them alive, so forty requests at once would
// otherwise wait for idle connections to time out.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class LoopbackServer {
public:
    LoopbackServer() {
        svr_.set_tcp_nodelay(true);
        svr_.set_keep_alive_max_count(1);
    }
    ~LoopbackServer() { Stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Answers GET requests whose path matches `pattern` (a regular expression).
    LoopbackServer& On(const std::string& pattern, httplib::Server::Handler handler) {
        svr_.Get(pattern, std::move(handler));
        return *this;
    }
    // Binds a free port and listens; false when no port could be had.
    bool Start() {
        port_ = svr_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
        thread_ = std::thread([this] { svr_.listen_after_bind(); });
        while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        return true;
    }
    void Stop() {
        stopping_ = true;
        if (!thread_.joinable()) return;
        svr_.stop();
        thread_.join();
    }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Inside a handler: waits until `release` holds, the server stops or `seconds` have passed.
    void Hold(const std::function<bool()>& release, double seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping_ && !release() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Requests counted by a key the handler chooses (usually its path).
    void Hit(const std::string& key) {
        std::lock_guard lock(mutex_);
        ++hits_[key];
    }
    [[nodiscard]] int Hits(const std::string& key) const {
        std::lock_guard lock(mutex_);
        auto it = hits_.find(key);
        return it == hits_.end() ? 0 : it->second;
    }
    [[nodiscard]] int TotalHits() const {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [key, n] : hits_) total += n;
        return total;
    }
    void ResetHits() {
        std::lock_guard lock(mutex_);
        hits_.clear();
    }

private:
    httplib::Server svr_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
};

}  // namespace testing_support
