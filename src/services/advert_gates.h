#pragma once
// The question every advert decision asks first, shared by the mediation and the handlers (the
// other, the configuration, is LoadedBaseData in services/server_data_handler.h).
#include "progress/game_data_handler.h"
#include "services/server_data_handler.h"

// Whether the player owns the no-adverts pack.
inline bool NoAdsBought() {
    const ::GameData* data = LoadedGameData();
    return data && data->NoadsPurchased;
}
