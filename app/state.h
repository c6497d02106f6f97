#pragma once
// `stuntline state`: the state a data folder holds, as one JSON document, read without changing
// anything in the folder.
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace app {

// One part of the document: its name and how to read it from a data folder. A part that finds
// nothing to show gives null.
struct StateSection {
    std::string name;
    std::function<nlohmann::ordered_json(const std::string& dataDir)> read;
};
// The parts, in the document's order: "preferences" (every key and value of the preference
// store) and "gameData" (the game data record); other parts of the saved state are added here.
const std::vector<StateSection>& StateSections();

// The whole document for a data folder: {"dataFolder": ..., then one member per section}.
nlohmann::ordered_json ReadState(const std::string& dataDir);

// Prints the document; 0, or 2 (with the reason on `err`) when the folder does not exist.
int StateMain(const std::string& dataDir, std::ostream& out, std::ostream& err);

}  // namespace app
