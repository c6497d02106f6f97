/*
 * Checks what the program was given before it is used: a data folder, an input file, a server
 * address. Each public function returns nothing when all is well, or one line of text with the
 * reason. Both address checks go through the same URL splitter, so they agree on what a valid
 * address is; the second then also resolves the host and tries a TCP connection. The checks keep
 * no state, but the folder check can leave a newly created folder behind.
 */
#include "app/setup_checks.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace app {
namespace fs = std::filesystem;
namespace {

// The host has no brackets and the port stays text, the form getaddrinfo takes.
struct Address {
    std::string host;
    std::string port;
};

std::optional<Address> Split(const std::string& url, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<Address> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::string rest;
    std::string port;
    if (url.rfind("http://", 0) == 0) rest = url.substr(7), port = "80";
    else if (url.rfind("https://", 0) == 0) rest = url.substr(8), port = "443";
    else return fail("it does not start with http:// or https://");
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string::npos) return fail("it carries a user name");
    std::string host = authority;
    if (!authority.empty() && authority[0] == '[') {  // [::1]:8080
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return fail("its IPv6 host has no closing ]");
        host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("something follows its host");
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return fail("it has no host");
    for (const char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return fail("its host \"" + host + "\" is not a host name");
    int number = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first non-digit, so "80a" is caught by the end pointer, and a number
    // too large for int by the error code.
    if (port.empty() || r.ec != std::errc{} || r.ptr != port.data() + port.size() || number < 1 || number > 65535)
        return fail("its port \"" + port + "\" is not a number from 1 to 65535");
    // The path and query are scanned too. Without the unsigned cast, bytes above 0x7f could be
    // negative and count as control characters.
    for (const char c : rest)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return fail("it contains a space or a control character");
    return Address{host, port};
}

}  // namespace

std::optional<std::string> DataFolderProblem(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_directory(status)) return path + " is a file, not a folder";
    if (!fs::exists(status)) {
        // Missing parent folders are made as well.
        fs::create_directories(path, ec);
        if (ec) return "cannot create the folder " + path + ": " + ec.message();
    }
    // Writable: a file can be made, written and removed again.
    const std::string probe = (fs::path(path) / (".stuntline-write-check-" + std::to_string(::getpid()))).string();
    // O_EXCL refuses a name that already exists, so the unlink below can remove only a file made
    // here.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write in the folder " + path + ": " + std::strerror(errno);
    // Creating a file can succeed on a full disk, so one byte is really written.
    const bool written = ::write(fd, "x", 1) == 1;
    // Saved now because close and unlink may change errno.
    const int writeErrno = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!written) return "cannot write in the folder " + path + ": " + std::strerror(writeErrno);
    return std::nullopt;
}

std::optional<std::string> InputFileProblem(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return path + ": no such file";
    if (fs::is_directory(status)) return path + " is a folder, not a file";
    // Tested before the open, which would block on a named pipe until a writer came.
    if (!fs::is_regular_file(status)) return path + " is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return path + " cannot be read: " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> ServerAddressProblem(const std::string& url) {
    std::string why;
    if (!Split(url, &why)) return "\"" + url + "\" is not a server address: " + why;
    return std::nullopt;
}

std::optional<std::string> ServerUnreachable(const std::string& url, double timeoutSeconds) {
    std::string why;
    const std::optional<Address> address = Split(url, &why);
    if (!address) return why;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, so that each address is not listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found); rc != 0)
        return std::string("the host cannot be found: ") + ::gai_strerror(rc);
    // Holds the reason of the latest failed address; it is returned only if none connects.
    std::string last = "no address to connect to";
    bool reached = false;
    for (addrinfo* a = found; a && !reached; a = a->ai_next) {
        // Non-blocking, so that poll and not connect sets how long the wait lasts.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = std::strerror(errno);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // poll takes milliseconds: 1.0 becomes 1000.
            rc = ::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000));
            if (rc == 0) {
                last = "no answer within " + std::to_string(static_cast<int>(timeoutSeconds * 1000)) + " ms";
                rc = -1;
            } else if (rc > 0) {
                // A writable socket only means the attempt has ended; SO_ERROR tells whether it
                // connected or, for example, was refused.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                rc = error == 0 ? 0 : -1;
                if (error != 0) last = std::strerror(error);
            } else {
                last = std::strerror(errno);
            }
        } else if (rc != 0) {
            last = std::strerror(errno);
        }
        // A connect that succeeds at once arrives here with rc 0, without polling.
        reached = rc == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (reached) return std::nullopt;
    return last;
}

}  // namespace app
