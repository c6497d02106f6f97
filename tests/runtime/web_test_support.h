#pragma once
// A real HTTP server on loopback with the answers the web tests need (good, missing, slow,
// broken), and helpers that run frames until a request has completed.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "runtime/frame_pacing.h"
#include "runtime/world.h"
#include "test_support.h"

namespace web_test {

// A valid 3 x 2 PNG picture.
inline const std::string& PngBytes() {
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x41, 0xd2, 0x05, 0xfb,
        0x87, 0xf0, 0xb9, 0x48, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    static const std::string s(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return s;
}

inline std::string FileBytes() {
    std::string s(100000, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

using testing_support::ClosedPort;

class TestServer {
public:
    TestServer() {
        server_.On("/text", [this](const httplib::Request&, httplib::Response& res) {
            Hit("/text");
            res.set_content("hello stunts", "text/plain");
        });
        server_.On("/missing", [this](const httplib::Request&, httplib::Response& res) {
            Hit("/missing");
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        server_.On("/nocontent", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        server_.On("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
        server_.On("/redirect-to-file",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
        // Holds the reply until released (or the server stops), so a test controls when it ends.
        server_.On("/slow", [this](const httplib::Request&, httplib::Response& res) {
            Hit("/slow");
            server_.Hold([this] { return release_.load(); }, 5);
            res.set_content("late", "text/plain");
        });
        server_.On("/picture.png",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content(PngBytes(), "image/png"); });
        server_.On("/notpicture.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("certainly not a picture", "image/png");
        });
        server_.On("/file.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(FileBytes(), "application/octet-stream");
        });
        // The same bytes as /file.bin without announcing their size (chunked).
        server_.On("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                const std::string all = FileBytes();
                if (offset >= all.size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min<std::size_t>(8192, all.size() - offset);
                sink.write(all.data() + offset, n);
                return true;
            });
        });
        // Promises 100000 bytes, sends 1000, then drops the connection.
        server_.On("/truncated", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         std::string part = FileBytes().substr(0, 1000);
                                         sink.write(part.data(), part.size());
                                         return true;
                                     });
        });
        server_.On("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::string i = req.get_param_value("i");
            Hit("/echo?" + i);
            res.set_content(i, "text/plain");
        });
        server_.Start();
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    void ReleaseSlow() { release_ = true; }
    int Hits(const std::string& key) const { return server_.Hits(key); }

private:
    void Hit(const std::string& key) { server_.Hit(key); }
    std::atomic<bool> release_{false};
    testing_support::LoopbackServer server_;  // last: stops before the members its handlers use go
};

// Runs frames (with a short real pause each, so the network thread gets on) until `done` holds
// or a few seconds of real time have passed. Returns whether `done` held.
inline bool StepUntil(engine::World& world, const std::function<bool()>& done, double realSeconds = 5) {
    engine::FramePacing pacing;
    pacing.realSeconds = realSeconds;
    pacing.busySeconds = pacing.idleSeconds = 0.001;
    return engine::RunFrames(world, pacing, done).done;
}

// Waits in real time, without frames, for something the network thread does.
inline bool WaitFor(const std::function<bool()>& done, double realSeconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Names of the files in a folder.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace web_test
