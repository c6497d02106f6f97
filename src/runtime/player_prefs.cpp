#include <atomic>

#include "platform/prefs.h"

namespace engine {
namespace {
// Atomic only so that a run ending on one thread and a late reader elsewhere never see a torn
// pointer; all game calls come from the main thread.
std::atomic<PrefsBackend*> g_bound{nullptr};
}  // namespace

void PlayerPrefs::Bind(PrefsBackend* backend) { g_bound.store(backend); }
PrefsBackend* PlayerPrefs::Bound() { return g_bound.load(); }

void PlayerPrefs::SetInt(std::string_view key, std::int32_t value) {
    if (PrefsBackend* b = Bound()) b->SetInt(key, value);
}

std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
    std::int32_t value = 0;
    if (PrefsBackend* b = Bound(); b && b->GetInt(key, value)) return value;
    return defaultValue;
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    if (PrefsBackend* b = Bound()) b->SetString(key, value);
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    std::string value;
    if (PrefsBackend* b = Bound(); b && b->GetString(key, value)) return value;
    return std::string(defaultValue);
}

bool PlayerPrefs::HasKey(std::string_view key) {
    PrefsBackend* b = Bound();
    return b && b->HasKey(key);
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    if (PrefsBackend* b = Bound()) b->DeleteKey(key);
}

void PlayerPrefs::DeleteAll() {
    if (PrefsBackend* b = Bound()) b->DeleteAll();
}

}  // namespace engine
