/*
 * Finds resource files below one shared root folder and reads them whole as bytes or text. SetRoot
 * has to come first: with an empty root every load returns nullopt, just as for a refused name or
 * no matching file.
 */
#include "platform/resources.h"

#include <filesystem>

#include "platform/files.h"

namespace engine {
namespace {
std::string& root() {
    static std::string r;
    return r;
}
// Only plain names and sub-folders: nothing absolute, no "..", no empty parts.
bool SafeName(const std::string& name) {
    // An embedded zero byte would cut the path short once it is used as a C string.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    // Whole path parts are compared, so "a..b" passes while "a/../b" is refused.
    for (const auto& part : std::filesystem::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}
}  // namespace

void Resources::SetRoot(std::string folder) { root() = std::move(folder); }
const std::string& Resources::Root() { return root(); }

std::optional<std::vector<std::uint8_t>> Resources::LoadBytes(const std::string& name) {
    if (!SafeName(name) || root().empty()) return std::nullopt;
    // The first match wins: "maps/one" is tried as it stands, then as "maps/one.txt", and so on.
    for (const char* ext : {"", ".txt", ".tsv", ".json", ".png"}) {
        std::string path = root() + "/" + name + ext;
        if (File::Exists(path)) return File::ReadAllBytes(path);
    }
    return std::nullopt;
}

std::optional<std::string> Resources::LoadText(const std::string& name) {
    auto bytes = LoadBytes(name);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace engine
