#pragma once
// The remote driver: another program (a test, a tool) plays the session over a loopback TCP
// connection, one JSON object a line each way (`stuntline --driver PORT`).
//
// The program listens on 127.0.0.1:PORT (0: a free port), says so on the transcript ("[server]
// driver on 127.0.0.1:PORT, key K", fields "port" and "key") and waits for one connection. Its
// first line must carry the key: {"key": K}; anyone else is turned away. Then each line asks for
// one thing, in the words of an input script's line without its time:
//   {"do": "press PlayButton"}      {"do": "wait scene Menu within 30"}   {"do": "expect cash >= 100"}
//   {"do": "status"}  {"do": "state"}  {"do": "shot FILE"}  {"do": "wait seconds 2.5"}  {"do": "quit"}
// and gets one answer: {"ok": true|false, "text": ..., "fields": {...}, "scene": ..., "time": ...,
// "events": [the transcript's lines since the previous answer, as --json prints them]}; "state"
// answers also carry "state", the saved state document (as `stuntline state` prints it).
// Headless, the game stands still between an answer and the next line (a wait is what lets game
// time pass); in a window it goes on running. A closed connection is the player leaving: the
// session ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_loop.h"
#include "app/screen_watcher.h"
#include "app/script_player.h"

namespace app {

class DriverServer final : public Driver {
public:
    // Listens on 127.0.0.1:port; null (and why) when it cannot.
    static std::unique_ptr<DriverServer> Listen(int port, std::string* why);
    ~DriverServer() override;
    DriverServer(const DriverServer&) = delete;
    DriverServer& operator=(const DriverServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& key() const { return key_; }
    // `hold`: the game waits for each line (headless); otherwise frames go on between lines.
    void Start(ScreenWatcher* screen, std::string dataDir, bool hold);
    void SetShot(LinePlayer::TakeShot shot) { lines_.SetShot(std::move(shot)); }
    // Asked while it waits for the peer: whether the session is being stopped (a signal).
    void SetStop(std::function<int()> stop) { stop_ = std::move(stop); }

    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return done_; }
    [[nodiscard]] bool Failed() const override { return lost_; }

private:
    DriverServer() : lines_(nullptr) {}
    bool Accept();
    [[nodiscard]] bool Stopping() const;
    // The next line from the peer; nothing when none came (not holding) or the peer left.
    std::optional<std::string> ReadLine(bool block);
    void Send(const std::string& json);
    void Answer(const LineOutcome& outcome, const std::string& extraKey = {}, const std::string& extraJson = {});
    void Handle(const std::string& line);
    void Counted(const LineOutcome& outcome);
    // The session's last line, once.
    void End(const std::string& how);

    int listen_ = -1;
    int peer_ = -1;
    int port_ = 0;
    std::string key_;
    bool trusted_ = false;
    bool hold_ = true;
    bool done_ = false;
    bool lost_ = false;  // the peer never came
    std::string buffer_;
    std::string dataDir_;
    ScreenWatcher* screen_ = nullptr;
    std::function<int()> stop_;
    LinePlayer lines_;
    std::size_t linesSent_ = 0;
    int played_ = 0;
    int failed_ = 0;
};

}  // namespace app
