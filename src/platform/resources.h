#pragma once
// Authored resources shipped with the game (the content folder): texts and pictures by name.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui.h"

namespace engine {

class Resources {
public:
    // The text of resource `name` (a file `name`, `name`.txt or `name`.tsv under the content
    // folder's resources); nothing when there is none. Names cannot leave that folder.
    static std::optional<std::string> LoadText(const std::string& name);
    static std::optional<std::vector<std::uint8_t>> LoadBytes(const std::string& name);
    static void SetRoot(std::string folder);
    static const std::string& Root();
};

}  // namespace engine
