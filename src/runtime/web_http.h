#pragma once
// Our own HTTP/1.1 client for http:// addresses, driven by the network thread's loop
// (runtime/web_client.cpp): non-blocking sockets, one request per connection ("Connection:
// close"), at most four connections at once to a server, replies by Content-Length, chunked or until the server closes. A name that is not an
// address is looked up on a short-lived thread of its own, so a slow lookup holds up no other
// transfer. A redirect to https:// is handed back for libcurl to continue.
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/web_transfer.h"

namespace engine::web {

// A transfer another transport must continue, at `url`, with `redirectsLeft` redirects left.
struct Handoff {
    std::unique_ptr<Transfer> transfer;
    std::string url;
    int redirectsLeft = 0;
};

class HttpTransport {
public:
    explicit HttpTransport(std::shared_ptr<const Waker> waker);
    ~HttpTransport();  // ends every transfer in flight; nobody hears of them
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Starts a transfer to `url` (http://).
    void Add(std::unique_ptr<Transfer> t, const std::string& url, int redirectsLeft, std::vector<Finished>& done);
    // Appends the descriptors to watch to `fds`.
    void Prepare(std::vector<pollfd>& fds);
    // Milliseconds until the next time limit runs out; -1 when none is set.
    [[nodiscard]] int TimeoutMs(Clock::time_point now) const;
    // Moves every transfer on after a poll of the descriptors Prepare added (`fds` as polled):
    // what is ready, the time limits, the aborts.
    void Process(const std::vector<pollfd>& fds, std::vector<Finished>& done, std::vector<Handoff>& handoffs);
    [[nodiscard]] bool Empty() const { return connections_.empty(); }

    struct Connection;

private:
    // Opens connections for waiting transfers to servers that have a connection to spare.
    void BeginWaiting(std::vector<Finished>& done);

    std::shared_ptr<const Waker> waker_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::size_t> polled_;  // per connection: its index in the fds of the last Prepare, or npos
};

}  // namespace engine::web
