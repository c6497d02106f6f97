#include "services/internet_handler.h"

#include "platform/time.h"
#include "platform/web.h"

void InternetHandler::Awake() { Instance = this; }

engine::Coroutine InternetHandler::CheckInternetConnection(std::function<void(bool)> action) {
    // Every probe gets the whole limit; a second probe after a failed one must not fail at once.
    timer = 0;
    failed = false;
    auto request = engine::WebRequest::Get(probeURL);
    request->Send();
    while (!request->isDone()) {
        if (timer > timeOut) {
            failed = true;
            break;
        }
        timer += engine::Time::deltaTime();
        co_await engine::NextFrame{};
    }
    const bool error = failed || request->isNetworkError() || request->isHttpError();
    if (failed) request->Abort();
    if (action) action(!error);
}
