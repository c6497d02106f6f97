#pragma once
// Holder of the two remote configuration records for the run. The records are absent until
// start-up has loaded them, and stay absent for a run that started offline.
#include <optional>
#include <string>

#include "platform/coroutine.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "services/server_data.h"

class ServerDataHandler : public engine::Component {
public:
    inline static engine::Ref<ServerDataHandler> Instance;

    std::optional<::CommonData> CommonData;
    std::optional<::BaseData> BaseData;
    bool isInitilized = false;
    // Names (without ".txt") of the packaged copies of the two documents; settings.
    std::string CommomDataFileName;
    std::string BaseDataFileName;

    // The loading sequence, started by the hub once the probe found a network: each document
    // from its address, or from its packaged copy when the address fails or answers with text
    // that is not a document; a document that neither gives stays absent. Ends by preparing the
    // exit page and handing over to the hub (OnServerDataLoaded).
    engine::Coroutine LoadServerData();

    void Awake() override;
};

// This run's configuration documents; null when the game started offline (or before they load).
inline const ::CommonData* LoadedCommonData() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->CommonData) return nullptr;
    return &*ServerDataHandler::Instance->CommonData;
}
inline const ::BaseData* LoadedBaseData() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return nullptr;
    return &*ServerDataHandler::Instance->BaseData;
}
