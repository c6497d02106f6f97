#pragma once
// The two questions every advert decision asks first, shared by the mediation and the handlers.
#include "progress/game_data_handler.h"
#include "services/server_data_handler.h"

// The base document of this run's configuration; null when the game started offline.
inline const ::BaseData* LoadedBaseData() {
    if (!ServerDataHandler::Instance || !ServerDataHandler::Instance->BaseData) return nullptr;
    return &*ServerDataHandler::Instance->BaseData;
}

// Whether the player owns the no-adverts pack.
inline bool NoAdsBought() {
    return GameDataHandler::Instance && GameDataHandler::Instance->GameData &&
           GameDataHandler::Instance->GameData->NoadsPurchased;
}
