// Addresses as the transports read them, and whether a proxy the environment names applies.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "runtime/web_transfer.h"

namespace engine::web {

std::string Lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// Reads the lower-case name first, then the upper-case one, which may be null. A variable set to
// nothing counts as not set.
const char* Env(const char* lower, const char* upper) {
    const char* v = std::getenv(lower);
    if (v && *v) return v;
    v = upper ? std::getenv(upper) : nullptr;
    return v && *v ? v : nullptr;
}

bool HostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::string SchemeOf(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return "";
    const std::string scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
        return "";
    return Lower(scheme);
}

// Splits an address into the parts a request needs. On false, error says why and out may be partly
// filled.
bool Address::Parse(const std::string& url, Address& out, std::string& error) {
    out = Address{};
    auto bad = [&](const char* why) {
        error = std::string("Malformed address (") + why + ")";
        return false;
    };
    // Nothing that could end the request line or start a header of its own.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return bad("spaces and control characters are not allowed");
    out.scheme = SchemeOf(url);
    if (out.scheme.empty()) return bad("no scheme");
    // Lower-casing keeps the length, so the scheme's size plus 3 for "://" is also the offset in
    // url.
    std::size_t at = out.scheme.size() + 3;
    const std::size_t end = url.find_first_of("/?#", at);
    std::string authority = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The last "@" divides: in "a@b@host" the user part is "a@b".
    if (const std::size_t user = authority.rfind('@'); user != std::string::npos) {
        out.userInfo = authority.substr(0, user);
        authority.erase(0, user + 1);
    }
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return bad("an IPv6 address without its closing bracket");
        // Kept without brackets, with any zone still in it; the brackets return when the authority
        // is rebuilt.
        out.host = authority.substr(1, close - 1);
        out.ipv6 = true;
        in6_addr probe{};
        std::string literal = out.host.substr(0, out.host.find('%'));  // a zone is not part of the address
        if (::inet_pton(AF_INET6, literal.c_str(), &probe) != 1) return bad("not an IPv6 address");
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return bad("text after the IPv6 address");
            port = after.substr(1);
        }
    } else {
        // The first colon starts the port, so an IPv6 address needs its brackets: "fe80::1" leaves
        // ":1" as the port and is refused.
        const std::size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
        if (!std::all_of(out.host.begin(), out.host.end(), HostChar)) return bad("not a host name");
    }
    if (out.host.empty()) return bad("no host");
    out.port = out.scheme == "https" ? 443 : 80;
    // "host:" with nothing after the colon keeps the default port.
    if (!port.empty()) {
        // Digits only and five at most, so atoi sees no sign and cannot overflow; 99999 gets past
        // here and fails the range check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return bad("not a port");
        out.port = std::atoi(port.c_str());
        if (out.port < 1 || out.port > 65535) return bad("not a port");
    }
    const bool defaultPort = out.port == (out.scheme == "https" ? 443 : 80);
    out.authority.clear();
    if (out.ipv6) out.authority += '[';
    out.authority += out.host;
    if (out.ipv6) out.authority += ']';
    if (!defaultPort) {
        out.authority += ':';
        out.authority += std::to_string(out.port);
    }
    std::string target = end == std::string::npos ? std::string() : url.substr(end);
    // Without a "#" find returns npos, and min then keeps the full size.
    target.resize(std::min(target.size(), target.find('#')));  // a fragment is never sent
    out.target.clear();
    if (target.empty() || target[0] != '/') out.target += '/';
    out.target += target;
    return true;
}

std::string ResolveReference(const std::string& base, const std::string& target) {
    if (target.empty()) return "";
    if (!SchemeOf(target).empty()) return target;
    const std::string scheme = SchemeOf(base);
    if (scheme.empty()) return "";
    // Must come before the single-slash case: "//other/x" names a new host and takes only the
    // scheme from base.
    if (target.rfind("//", 0) == 0) return scheme + ":" + target;
    const std::size_t hostStart = scheme.size() + 3;
    std::size_t pathStart = base.find_first_of("/?#", hostStart);
    if (pathStart == std::string::npos) pathStart = base.size();
    const std::string origin = base.substr(0, pathStart);
    if (target[0] == '/') return origin + target;
    std::string path = base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    if (target[0] == '?') return origin + (path.empty() ? "/" : path) + target;
    if (target[0] == '#') return origin + (path.empty() ? "/" : path);
    const std::size_t slash = path.rfind('/');
    return origin + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + target;
}

// False for a header that must be left out. A line break or NUL could split it into further
// headers, and credentials do not follow a transfer to another origin.
bool SendsHeader(const Transfer& t, const std::string& header) {
    if (header.find_first_of("\r\n") != std::string::npos || header.find('\0') != std::string::npos) return false;
    if (!t.crossedOrigin) return true;
    // The name ends at a colon or semicolon, so "Cookie: a=b" is compared as "cookie".
    const std::string name = Lower(header.substr(0, header.find_first_of(":;")));
    return name != "authorization" && name != "cookie";
}

// True for https, for http with a user part, and for http when a proxy is set and no_proxy does
// not exempt the host.
bool NeedsLibcurl(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    Address address;
    std::string error;
    // A malformed address fails on our side; one with a user and password is libcurl's to send
    // (as Basic authorization).
    if (!Address::Parse(url, address, error)) return false;
    if (!address.userInfo.empty()) return true;
    if (!Env("http_proxy", "HTTP_PROXY") && !Env("all_proxy", "ALL_PROXY")) return false;
    const char* noProxy = Env("no_proxy", "NO_PROXY");
    if (!noProxy) return true;
    const std::string host = Lower(address.host);
    std::string list = noProxy;
    std::size_t at = 0;
    // Commas and spaces both separate, so "a, b" also yields an empty entry, skipped below. The
    // step past the last entry puts at beyond the size and ends the loop.
    while (at <= list.size()) {
        std::size_t next = list.find_first_of(", ", at);
        if (next == std::string::npos) next = list.size();
        std::string entry = Lower(list.substr(at, next - at));
        at = next + 1;
        if (entry.empty()) continue;
        if (entry == "*") return false;
        if (entry.find('/') != std::string::npos) return true;  // an address range: libcurl decides
        // address.host has no brackets, so the entry must lose its own to match.
        if (entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;  // "[]" or ".": names no host
        if (host == entry) return false;
        // An entry also covers its subdomains, but only at a dot: "b.c" exempts "a.b.c" and not
        // "ab.c".
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return false;
    }
    return true;
}

}  // namespace engine::web
