#pragma once
// Tells whether the internet is reachable, by fetching a well-known page within a time limit.
#include <functional>
#include <string>

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"

class InternetHandler : public engine::Component {
public:
    inline static engine::Ref<InternetHandler> Instance;

    float timeOut = 10;   // seconds: the longest wait for the probe
    float timer = 0;      // seconds waited so far
    bool failed = false;  // the wait ran past timeOut
    // The always-reachable page that is fetched; a setting.
    std::string probeURL;

    // A timed sequence that ends by calling action(true) or action(false), exactly once.
    engine::Coroutine CheckInternetConnection(std::function<void(bool)> action);

    void Awake() override;
};
