#pragma once
// Game log. Every layer writes here; the program prints it and tests read it back.
// Thread-safe: web and sandbox workers may log from their own threads.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
};

class Debug {
public:
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
};

// What has been logged since the last Clear(); tests and the program read it.
class LogBook {
public:
    static std::vector<LogEntry> Entries();
    [[nodiscard]] static bool Contains(std::string_view text);  // any entry whose text contains `text`
    [[nodiscard]] static int Count(std::string_view text);      // entries whose text contains `text`
    static void Clear();
    // Called for every entry as it is written (on the writer's thread). Empty function: no echo.
    static void SetEcho(std::function<void(const LogEntry&)> echo);
    // Keep at most this many entries (oldest dropped); long headless runs stay bounded.
    static void SetCapacity(std::size_t entries);
    static void Write(LogLevel level, std::string_view text);
};

}  // namespace engine
