/*
 * Judges whether an address or a host lies off the public internet and answers in words: a reason
 * when it does, an empty string when nothing speaks against it. Both host functions turn the name
 * into socket addresses with getaddrinfo and leave the verdict to NonPublicAddress, which puts
 * IPv4 carried inside IPv6 through the same range table as plain IPv4. One of them reads numeric
 * forms only; the other does a real lookup and blocks meanwhile. The proxy test reads just the
 * environment.
 */
#include "runtime/web_host_scope.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/web.h"

namespace engine::web {
namespace {

std::string Text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// The kind of a non-public IPv4 address (host byte order), or nullptr.
const char* Ipv4Kind(std::uint32_t a) {
    if ((a >> 24) == 0) return "an unspecified address";  // 0.0.0.0/8, "this network"
    if ((a >> 24) == 127) return "a loopback address";
    if ((a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168)) return "a private address";
    if ((a >> 16) == ((169u << 8) | 254)) return "a link-local address";
    return nullptr;
}

}  // namespace

std::string NonPublicAddress(const sockaddr* address) {
    const char* kind = nullptr;
    if (address->sa_family == AF_INET) {
        kind = Ipv4Kind(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    } else if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&a)) kind = "an unspecified address";
        else if (IN6_IS_ADDR_LOOPBACK(&a)) kind = "a loopback address";
        else if (IN6_IS_ADDR_LINKLOCAL(&a)) kind = "a link-local address";
        else if ((a.s6_addr[0] & 0xFE) == 0xFC) kind = "a private address";  // fc00::/7, unique local
        else if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
            std::uint32_t v4;
            std::memcpy(&v4, &a.s6_addr[12], 4);
            kind = Ipv4Kind(ntohl(v4));
        }
    } else {
        kind = "not an internet address";
    }
    return kind ? std::string(kind) + " (" + Text(address) + ")" : "";
}

std::string NonPublicLiteralHost(const std::string& host) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (strcasecmp(name.c_str(), "localhost") == 0) return "a loopback address (localhost)";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Numeric forms only, so a name fails here at once instead of going to a resolver.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return "";
    std::string why = NonPublicAddress(found->ai_addr);
    ::freeaddrinfo(found);
    return why;
}

std::string RefusedHostError(const std::string& host, const std::string& why) {
    return "Refused to connect to " + host + ": it is " + why + ", not a public internet host";
}

bool ProxyConfiguredFor(const std::string& scheme) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable set to nothing counts as not set.
        return v && *v;
    };
    const bool schemeProxy =
        scheme == "https" ? set("https_proxy") || set("HTTPS_PROXY") : set("http_proxy") || set("HTTP_PROXY");
    return schemeProxy || set("all_proxy") || set("ALL_PROXY");
}

}  // namespace engine::web

namespace engine {

std::string NonPublicHost(const std::string& host) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup gives a reason too, so that a caller cannot take an unknown name for a
    // public one.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return "a name that does not resolve";
    std::string why;
    // One non-public address among several is enough; the loop stops at the first.
    for (addrinfo* a = found; a && why.empty(); a = a->ai_next) why = web::NonPublicAddress(a->ai_addr);
    ::freeaddrinfo(found);
    return why;
}

}  // namespace engine
