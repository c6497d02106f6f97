#pragma once
// A Graph picture for a component (the player's own, a friend row's): the Graph side is asked for
// the picture's address, the owner downloads it, and the texture reaches the owner's
// MyPictureCallback; nothing happens once the owner is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/facebook.h"
#include "platform/log.h"
#include "platform/ref.h"
#include "platform/web.h"
#include "social/graph_records.h"

namespace graph {

// The download of a picture address from a Graph answer: at most the hub's picture size, and
// from public internet hosts only (an address on this machine or the local network is refused,
// also when its name leads there), unless it lies under `trustedRoot`, the Graph side's own
// picture address.
inline std::shared_ptr<engine::WebRequest> PictureDownload(const std::string& url, float timeout, std::uint64_t maxBytes,
                                                           const std::string& trustedRoot) {
    auto request = engine::WebRequest::GetTexture(url, timeout);
    request->maxBytes = maxBytes;
    request->publicHostsOnly = trustedRoot.empty() || url.rfind(trustedRoot, 0) != 0;
    return request;
}

// Owner: a component with DownloadPicture(url, callback) and MyPictureCallback(texture).
template <class Owner>
void RequestPicture(engine::FacebookClient& client, const std::string& request, Owner& owner) {
    engine::Ref<Owner> self(&owner);
    client.API(request, engine::FacebookClient::HttpMethod::GET, [self](const engine::FacebookClient::GraphResult& result) {
        if (!self) return;
        if (!result.error.empty()) {
            engine::Debug::LogError(result.error.substr(0, 300));
            return;
        }
        const std::string url = PictureUrl(result.rawResult);
        if (url.empty()) return;
        self->DownloadPicture(url, [self](std::shared_ptr<engine::Texture2D> texture) {
            if (self) self->MyPictureCallback(std::move(texture));
        });
    });
}

}  // namespace graph
