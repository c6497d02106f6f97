#pragma once
// Prepares the maker's own opening advert during start-up: keeps the promoted game's picture
// in the data folder (downloaded at most once a calendar day per promoted game) and starts the
// refresh of the cross-promotion pictures when their content version has changed. Lives on
// the "PluginManager" service object.
#include <string>

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"

class QuorinAdHandler_Quorin : public engine::Component {
public:
    inline static engine::Ref<QuorinAdHandler_Quorin> Instance;

    // The house advert step is finished, with or without a picture.
    bool isIntialized = false;

    // The stored picture: the persistent data folder followed by "/quorin_ad.jpg".
    [[nodiscard]] static std::string QuorinAdPath();

    // Started by the hub when the opening-advert list begins with the maker's own advert; ends
    // by handing start-up on to the hub. A failed picture download does not hold start-up: it
    // goes on as if the picture were not needed (an older picture, if any, stays in place).
    engine::Coroutine Initialize();
    // One cross-promotion download task per promoted game, in the configured order.
    void DownloadMiniMoreGames();

    void Awake() override;

private:
    void PictureReady();
    void PictureFailed(const std::string& url, const std::string& error);
};
