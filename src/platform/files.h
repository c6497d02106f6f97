#pragma once
// The application's persistent data folder and plain file operations on it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using Bytes = std::vector<std::uint8_t>;

class File {
public:
    [[nodiscard]] static bool Exists(const std::string& path);
    // The whole file, or nothing when it is missing or cannot be read.
    [[nodiscard]] static std::optional<Bytes> ReadAllBytes(const std::string& path);
    // The whole file when it holds at most `maxBytes`; otherwise nothing, having read no more
    // than maxBytes + 1 of it. The reason for nothing goes to `error`, when given.
    [[nodiscard]] static std::optional<Bytes> ReadAllBytes(const std::string& path, std::size_t maxBytes,
                                                           std::string* error = nullptr);
    [[nodiscard]] static std::optional<std::string> ReadAllText(const std::string& path);
    // Replaces the file as a whole: written to a temporary file, flushed, then renamed over the
    // target, so a reader never sees a half-written file. Returns false (and logs) on failure.
    // Bytes the file already holds, in the very file an earlier write of this process flushed,
    // are not written again: they are on the disk already.
    static bool WriteAllBytes(const std::string& path, const Bytes& bytes);
    static bool WriteAllText(const std::string& path, const std::string& text);
    static bool Delete(const std::string& path);
    // Renames `from` to `to` (replacing `to`). Returns false (and logs) on failure.
    static bool Move(const std::string& from, const std::string& to);
    // The names of the plain files directly in `folder`, sorted; empty when it cannot be read.
    [[nodiscard]] static std::vector<std::string> FilesIn(const std::string& folder);
};

}  // namespace engine
