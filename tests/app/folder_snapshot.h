#pragma once
// Every file under some folders with its bytes, modification time and permissions: what a
// read-only command is checked against ("changes nothing").
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace app_test {

struct FileState {
    std::string bytes;
    std::filesystem::file_time_type written;
    std::filesystem::perms perms;
    bool operator==(const FileState&) const = default;
};

inline std::map<std::string, FileState> Snapshot(const std::vector<std::string>& folders) {
    std::map<std::string, FileState> files;
    for (const std::string& folder : folders)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            FileState s;
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                s.bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            s.written = entry.last_write_time();
            s.perms = entry.status().permissions();
            files[entry.path().string()] = std::move(s);
        }
    return files;
}

}  // namespace app_test
