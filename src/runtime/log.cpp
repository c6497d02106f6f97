/*
 * Keeps one process-wide, bounded log that the Debug helpers write to and that callers can copy,
 * search or clear. Every access to the shared book takes its mutex. A write appends its entry,
 * drops the oldest ones above the capacity, and passes its own copy to the echo callback once the
 * lock is released.
 */
#include <deque>
#include <mutex>

#include "platform/log.h"

namespace engine {
namespace {
struct Book {
    std::mutex mutex;
    std::deque<LogEntry> entries;
    std::size_t capacity = 200000;
    std::function<void(const LogEntry&)> echo;
};
Book& book() {
    static Book b;
    return b;
}
}  // namespace

void LogBook::Write(LogLevel level, std::string_view text) {
    Book& b = book();
    std::function<void(const LogEntry&)> echo;
    LogEntry entry{level, std::string(text)};
    {
        std::lock_guard lock(b.mutex);
        b.entries.push_back(entry);
        while (b.entries.size() > b.capacity) b.entries.pop_front();
        // Copied under the lock but called outside it, so an echo that itself logs or reads the
        // book does not block on this non-recursive mutex.
        echo = b.echo;
    }
    if (echo) echo(entry);
}

void Debug::Log(std::string_view text) { LogBook::Write(LogLevel::Info, text); }
void Debug::LogWarning(std::string_view text) { LogBook::Write(LogLevel::Warning, text); }
void Debug::LogError(std::string_view text) { LogBook::Write(LogLevel::Error, text); }

std::vector<LogEntry> LogBook::Entries() {
    std::lock_guard lock(book().mutex);
    return {book().entries.begin(), book().entries.end()};
}

bool LogBook::Contains(std::string_view text) { return Count(text) > 0; }

// Counts entries that contain the text, not occurrences: two hits in one entry add 1.
int LogBook::Count(std::string_view text) {
    std::lock_guard lock(book().mutex);
    int n = 0;
    for (const auto& e : book().entries)
        if (e.text.find(text) != std::string::npos) ++n;
    return n;
}

void LogBook::Clear() {
    std::lock_guard lock(book().mutex);
    book().entries.clear();
}

void LogBook::SetEcho(std::function<void(const LogEntry&)> echo) {
    std::lock_guard lock(book().mutex);
    book().echo = std::move(echo);
}

void LogBook::SetCapacity(std::size_t entries) {
    std::lock_guard lock(book().mutex);
    // At least one entry is kept. Lowering the capacity trims nothing until the next Write.
    book().capacity = entries == 0 ? 1 : entries;
}

}  // namespace engine
