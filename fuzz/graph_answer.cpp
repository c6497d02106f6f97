// Graph API answers as the Facebook screens read them: friends, app requests, picture addresses.
#include "fuzz_support.h"
#include "social/graph_records.h"

// One text goes through all three readers, so each also meets documents shaped for the others. An
// id that passes IsObjectId must not hold characters that could alter a request path or query; an
// empty picture address means none was found.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    const FacebookFriends friends = FacebookFriends::FromJson(text);
    FUZZ_CHECK(friends.data.size() <= graph::kMaxEntries);
    for (const User& u : friends.data)
        if (graph::IsObjectId(u.id)) FUZZ_CHECK(u.id.find_first_of("/?&.") == std::string::npos);
    const AppRequests requests = AppRequests::FromJson(text);
    FUZZ_CHECK(requests.data.size() <= graph::kMaxEntries);
    const std::string url = graph::PictureUrl(text);
    FUZZ_CHECK(url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
    return 0;
}
