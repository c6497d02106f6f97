#pragma once
// Fixed names and paths of the maker's service layer.
#include <string>

class GameConstants_Quorin {
public:
    // The local game data file: the persistent data folder followed by "/GameData.dat".
    // Derived from the folder on each use, so a new application run with another data folder
    // never writes into the previous run's.
    static std::string LocalGameDataPath();
};
