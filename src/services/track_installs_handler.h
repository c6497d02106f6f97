#pragma once
// Counts this install once at the publisher's install counter. Lives on the "PluginManager"
// service object; start-up starts it once the device is known to have a network.
#include <string>

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"

class TrackInstallsHandler : public engine::Component {
public:
    inline static engine::Ref<TrackInstallsHandler> Instance;

    // Base address of the install counter; a setting.
    std::string TrackServer;
    bool isInitialized = false;

    // Asks the counter once per install: after a successful count the stored key
    // "CountIncreasedOnInstall" keeps later starts from asking again; a failed count is
    // retried at the next start.
    engine::Coroutine Initialize();

    void Awake() override;
};
