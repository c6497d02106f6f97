/*
 * Builds the path GameDataHandler loads its record from and saves to.
 */
#include "progress/game_constants.h"

#include "platform/application.h"

std::string GameConstants_Quorin::LocalGameDataPath() { return engine::Application::persistentDataPath() + "/GameData.dat"; }
