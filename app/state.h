#pragma once
// `stuntline state`: the state a data folder holds, as one JSON document, read without changing
// anything in the folder or in its cloud folder.
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace app {

// Where the program keeps the play-services cloud copy for a data folder unless the profile
// names a folder: beside it, "<data folder>.cloud", so deleting the data folder (a reinstall)
// keeps the cloud copy.
[[nodiscard]] std::string CloudFolderBeside(const std::string& dataDir);

// What the document is read from, and the moment subscriptions are counted at.
struct StateSource {
    std::string dataDir;
    std::string cloudFolder;  // empty: CloudFolderBeside(dataDir); the store's ledger lies beside it
    engine::DateTime nowUtc;
    std::string accountKey;  // the store account's ledger key; empty: the packaged profile's
};

// One part of the document: its name and how to read it. A part that finds nothing to show
// gives null; one whose file is damaged or not this game's gives {"file", "error"}.
struct StateSection {
    std::string name;
    std::function<nlohmann::ordered_json(const StateSource& source)> read;
};
// The parts, in the document's order: "preferences" (every key and value of the preference
// store), "gameData" (the game data record), "ownedProducts" (what the store's ledger says the
// player owns; purchase tokens only as fingerprints) and "cloudCopy" (the play-services saved
// game: present or not, when saved, its size and its game data record).
const std::vector<StateSection>& StateSections();

// The whole document: {"dataFolder": ..., "asOf": the moment it is counted at, then one member
// per section}.
nlohmann::ordered_json ReadState(const StateSource& source);
// The same for a data folder, its cloud folder beside it, counted at the machine's clock.
nlohmann::ordered_json ReadState(const std::string& dataDir);

// Prints the document; 0, or 2 (with the reason on `err`) when the folder does not exist or the
// sandbox profile `profilePath` (when given) cannot be read. The cloud copy is read from the
// folder that profile names for play services, else from the one beside the data folder.
// Subscriptions are counted at `clock` (the device clock of a session run with --clock, the
// same moment in UTC) or else at the machine's clock; the document's "asOf" names the moment.
int StateMain(const std::string& dataDir, std::ostream& out, std::ostream& err, const std::string& profilePath = "",
              std::optional<engine::DateTime> clock = std::nullopt);

}  // namespace app
