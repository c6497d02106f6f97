// Graph API answers as the Facebook screens read them: friends, app requests, picture addresses.
#include "fuzz_support.h"
#include "social/graph_records.h"

// Feeds the same input to four separate readers (friends, app requests, a bare name, a picture
// address) and aborts if a result breaks its rule, so malformed text must pass these checks too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    const FacebookFriends friends = FacebookFriends::FromJson(text);
    FUZZ_CHECK(friends.data.size() <= graph::kMaxEntries);
    // Every name follows the one rule: bounded, and no control character left in it.
    auto plainName = [](const std::string& name) {
        if (name.size() > kMaxNameBytes) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20.
            const auto c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || c == 0x7F) return false;
            // UTF-8 spells U+0080 to U+009F in two bytes: C2 85 fails, C2 A9 passes.
            if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                static_cast<unsigned char>(name[i + 1]) <= 0x9F)
                return false;
        }
        return true;
    };
    for (const User& u : friends.data) {
        // Ids failing IsObjectId may stay listed; only passing ones must lack URL separators.
        if (graph::IsObjectId(u.id)) FUZZ_CHECK(u.id.find_first_of("/?&.") == std::string::npos);
        FUZZ_CHECK(plainName(u.name));
    }
    const AppRequests requests = AppRequests::FromJson(text);
    FUZZ_CHECK(requests.data.size() <= graph::kMaxEntries);
    for (const AppRequest& r : requests.data) FUZZ_CHECK(plainName(r.from.name) && plainName(r.to.name));
    FUZZ_CHECK(plainName(SocialName(text)));
    const std::string url = graph::PictureUrl(text);
    // rfind from position 0 tests the prefix only.
    FUZZ_CHECK(url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
    return 0;
}
