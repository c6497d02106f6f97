#pragma once
// libcurl as a transport of the network thread (runtime/web_client.cpp): https://, and http://
// while a proxy is configured for it. Made when the first such request comes, or when the
// program preloads it; its multi handle drives every transfer, and its poll also watches the
// other transport's descriptors, so one loop serves both.
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/web_transfer.h"

namespace engine::web {

class CurlTransport {
public:
    // Loads libcurl (when not loaded yet) and makes a multi handle; null with `error` set when
    // libcurl cannot be loaded.
    static std::unique_ptr<CurlTransport> Make(std::string& error);
    ~CurlTransport();  // ends every transfer in flight; nobody hears of them
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // Starts a transfer to `url` with `redirectsLeft` redirects left and what is left of its
    // time limit.
    void Add(std::unique_ptr<Transfer> t, const std::string& url, int redirectsLeft, std::vector<Finished>& done);
    // Ends the aborted transfers and moves the others on.
    void Perform(std::vector<Finished>& done);
    // Waits for curl's sockets and `fds` (their revents are filled in) up to `timeoutMs`.
    void Poll(std::vector<pollfd>& fds, int timeoutMs);

    struct Entry;

private:
    CurlTransport() = default;
    void Remove(void* easy, int code, std::vector<Finished>& done);

    void* multi_ = nullptr;
    std::vector<std::unique_ptr<Entry>> active_;
};

}  // namespace engine::web
