#pragma once
// Records read from Graph API answers; field names are the Graph field names. Reading is
// tolerant, as the JSON mapper is: a missing member or one of another type leaves the field
// empty, and an answer that is not JSON leaves the whole record empty.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct User {
    std::string name;
    std::string id;
};

struct FacebookFriends {
    std::vector<User> data;
    static FacebookFriends FromJson(std::string_view text);
};

struct FacebookApplication {
    std::string id, name, category, link;
};

struct AppRequest {
    FacebookApplication application;
    std::string created_time;
    std::string data;
    User from;
    User to;
    std::string id;
    std::string message;
};

struct AppRequests {
    std::vector<AppRequest> data;
    static AppRequests FromJson(std::string_view text);
};

// The most bytes a name from Graph or Twitter keeps (the player's own, a friend's, a request's
// sender and recipient).
inline constexpr std::size_t kMaxNameBytes = 256;
// The one rule for every such name: control characters (C0, DEL and C1, so no line breaks and
// no NUL) removed, then cut to kMaxNameBytes at a character boundary.
[[nodiscard]] std::string SocialName(std::string_view raw);

namespace graph {
// More entries than this in one answer are not read (a Graph page holds far fewer).
inline constexpr std::size_t kMaxEntries = 1000;
// A Graph object id as it may go into a request path: letters, digits, '_' and '-' only, so an
// id from an answer can never change which request is made.
[[nodiscard]] bool IsObjectId(std::string_view id);
// `data` → `url` of a picture answer ("" when missing); "" as well (and logged) for an address
// that is not http:// or https://, so an answer cannot make the game read a local file.
[[nodiscard]] std::string PictureUrl(std::string_view rawJson);
}  // namespace graph
