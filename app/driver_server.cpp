/*
 * Plays a session on the orders of one program connected over loopback TCP. Listen opens the
 * socket and makes the key, and Start supplies the screen, the data folder and the mode. From then
 * on BeforeFrame does the work: it accepts the peer, polls a wait that is still open, then reads
 * lines and passes them to Handle, which replies through Answer and Send. Once done_ is set,
 * BeforeFrame returns at once and End writes no summary.
 */
#include "app/driver_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "app/state.h"
#include "platform/scenes.h"
#include "platform/time.h"

namespace app {
namespace {

// How long the program waits for its driver to connect, and the longest line it takes.
constexpr int kAcceptSeconds = 60;
constexpr std::size_t kMaxLine = 64 * 1024;

// 32 digits of 4 bits each make a 128-bit key. The remainder by 16 favours no digit, since 16
// divides the 2^32 values of a 32-bit source.
std::string NewKey() {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 32; ++i) key += hex[random() % 16];
    return key;
}

nlohmann::ordered_json FieldsJson(const Fields& fields) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const auto& [key, value] : fields) std::visit([&, &key = key](const auto& v) { o[key] = v; }, value);
    return o;
}

}  // namespace

// The constructor is private, so make_unique cannot be used. On a failed return the unique_ptr
// runs the destructor, which closes listen_ if it was opened.
std::unique_ptr<DriverServer> DriverServer::Listen(int port, std::string* why) {
    std::unique_ptr<DriverServer> server(new DriverServer());
    server->listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listen_ < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(server->listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server->listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server->listen_, 1) != 0) {
        *why = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return nullptr;
    }
    // With port 0 the system picks a free port at bind, so the number to announce has to be read
    // back from the socket.
    socklen_t length = sizeof address;
    ::getsockname(server->listen_, reinterpret_cast<sockaddr*>(&address), &length);
    server->port_ = ntohs(address.sin_port);
    server->key_ = NewKey();
    return server;
}

DriverServer::~DriverServer() {
    if (peer_ >= 0) ::close(peer_);
    if (listen_ >= 0) ::close(listen_);
}

void DriverServer::Start(ScreenWatcher* screen, std::string dataDir, bool hold) {
    screen_ = screen;
    lines_.SetScreen(screen);
    dataDir_ = std::move(dataDir);
    hold_ = hold;
}

bool DriverServer::Stopping() const { return stop_ && stop_(); }

bool DriverServer::Accept() {
    // In slices, so that a stop signal (which another thread may take) is seen.
    pollfd p{listen_, POLLIN, 0};
    int ready = 0;
    // 600 polls of 100 ms make up the 60 seconds. A poll cut short by a signal returns -1, counts
    // as one slice and is tried again.
    for (int waited = 0; ready <= 0 && waited < kAcceptSeconds * 10 && !Stopping(); ++waited) ready = ::poll(&p, 1, 100);
    if (ready <= 0) return false;
    peer_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listen_);  // one driver a session
    listen_ = -1;
    return peer_ >= 0;
}

// Bytes after the newline stay in buffer_ for the next call, so lines that arrive together are
// taken one by one without touching the socket.
std::optional<std::string> DriverServer::ReadLine(bool block) {
    while (true) {
        if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        // Checked only while no newline is buffered, and before up to 4096 bytes more are read, so
        // the buffer can reach 65536 + 4096 = 69632 bytes before it is refused.
        if (buffer_.size() > kMaxLine) {
            done_ = true;  // not a driver's line: the connection ends
            return std::nullopt;
        }
        pollfd p{peer_, POLLIN, 0};
        const int ready = ::poll(&p, 1, block ? 100 : 0);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) {
            // Holding, the game waits for the line, but not past a stop: the frame loop sees it.
            if (block && !Stopping()) continue;
            return std::nullopt;
        }
        char chunk[4096];
        const ssize_t n = ::recv(peer_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            End("the driver left");
            return std::nullopt;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void DriverServer::Send(const std::string& json) {
    const std::string line = json + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would by default kill the process. One send may take part of the line, so the loop goes
        // on from sent.
        const ssize_t n = ::send(peer_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            done_ = true;
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void DriverServer::Answer(const LineOutcome& outcome, const std::string& extraKey, const std::string& extraJson) {
    nlohmann::ordered_json a;
    a["ok"] = outcome.state != LineOutcome::State::Failed;
    a["text"] = outcome.text;
    a["fields"] = FieldsJson(outcome.fields);
    a["scene"] = engine::SceneManager::GetActiveScene().name;
    a["time"] = engine::Time::unscaledTime();
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    if (screen_) {
        const auto& lines = screen_->transcript().lines();
        for (; linesSent_ < lines.size(); ++linesSent_)
            events.push_back(nlohmann::ordered_json::parse(Transcript::JsonOf(lines[linesSent_]), nullptr, false));
    }
    a["events"] = std::move(events);
    if (!extraKey.empty()) a[extraKey] = nlohmann::ordered_json::parse(extraJson, nullptr, false);
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    Send(a.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void DriverServer::Handle(const std::string& line) {
    // A line that is not JSON gives a discarded value, which fails is_object. The request is
    // const, so looking up a missing key is undefined: the contains checks below must come before
    // the lookups.
    const auto request = nlohmann::json::parse(line, nullptr, false);
    LineOutcome refused;
    refused.state = LineOutcome::State::Failed;
    if (!trusted_) {
        // The first line proves the peer read this session's transcript.
        if (!request.is_object() || !request.contains("key") || request["key"] != key_) {
            refused.text = "the first line must be {\"key\": ...} with the key on the transcript";
            Answer(refused);
            done_ = true;
            return;
        }
        trusted_ = true;
        LineOutcome hello;
        hello.text = "driving";
        Answer(hello);
        return;
    }
    if (!request.is_object() || !request.contains("do") || !request["do"].is_string()) {
        refused.text = "each line is {\"do\": \"ACTION ARGUMENTS\"}";
        return Answer(refused);
    }
    const std::string what = request["do"].get<std::string>();
    if (what == "state") {
        LineOutcome o;
        return Answer(o, "state", ReadState(dataDir_).dump());
    }
    std::string why;
    auto input = ParseAction(what, &why);
    if (!input) {
        refused.text = why;
        return Answer(refused);
    }
    // A wait counts as played now, but as failed only when BeforeFrame sees how it ended.
    ++played_;
    const LineOutcome o = lines_.Start(*input, "driver");
    if (o.state == LineOutcome::State::Waiting) return;  // answered when the wait ends
    Counted(o);
    Answer(o);
    if (lines_.quit()) End("the driver ended the session");
}

void DriverServer::Counted(const LineOutcome& outcome) {
    if (outcome.state == LineOutcome::State::Failed) ++failed_;
}

void DriverServer::End(const std::string& how) {
    if (done_) return;
    done_ = true;
    if (screen_)
        screen_->Summary(how + " after " + std::to_string(played_) + " lines (" + std::to_string(failed_) + " failed)",
                         {{"played", std::int64_t{played_}}, {"failed", std::int64_t{failed_}}});
}

void DriverServer::BeforeFrame() {
    if (done_) return;
    if (peer_ < 0) {
        if (!Accept()) {
            if (Stopping()) return;
            // lost_ makes Failed() true, which tells this end apart from a driver that connected
            // and left.
            lost_ = true;
            done_ = true;
            if (screen_) screen_->Summary("no driver connected within " + std::to_string(kAcceptSeconds) + " s");
            return;
        }
    }
    if (lines_.waiting()) {
        const LineOutcome o = lines_.Poll();
        if (o.state == LineOutcome::State::Waiting) return;
        Counted(o);
        Answer(o);
    }
    // Lines until one needs frames (a wait), the driver leaves, or (not holding) none is there.
    while (!done_ && !lines_.waiting()) {
        auto line = ReadLine(hold_);
        if (!line) return;
        Handle(*line);
    }
}

}  // namespace app
