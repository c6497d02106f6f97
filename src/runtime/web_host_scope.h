#pragma once
// Which addresses are on the public internet, for requests that may reach only those
// (WebRequest::publicHostsOnly): loopback, private, link-local and unspecified addresses are
// not. Both transports ask before they open a connection, for every address a name gave.
#include <sys/socket.h>

#include <string>

namespace engine::web {

// Why `address` is not a public address ("a loopback address (127.0.0.1)"); "" when it is one.
[[nodiscard]] std::string NonPublicAddress(const sockaddr* address);
// The same for a host as written, without a name lookup: a numeric address, or "localhost";
// "" for any other name.
[[nodiscard]] std::string NonPublicLiteralHost(const std::string& host);
// The log line and error of a refused request.
[[nodiscard]] std::string RefusedHostError(const std::string& host, const std::string& why);
// Whether the environment sends requests of `scheme` through a proxy: the proxy then looks the
// name up and connects, and only the host as written can be checked.
[[nodiscard]] bool ProxyConfiguredFor(const std::string& scheme);

}  // namespace engine::web
