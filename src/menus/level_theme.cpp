/*
 * Seeds the stored level number on waking, then at start uses it as one index into four parallel
 * lists, so a single preference decides the whole look of the scene.
 */
#include "menus/level_theme.h"

#include <string>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "progress/pref_keys.h"

using namespace engine;

void AmbiColor::Awake() {
    if (!PlayerPrefs::HasKey(PrefKeys::LevelNo)) PlayerPrefs::SetInt(PrefKeys::LevelNo, 0);
    if (!PlayerPrefs::HasKey(PrefKeys::Tutorial)) PlayerPrefs::SetInt(PrefKeys::Tutorial, 0);
}

void AmbiColor::Start() { ThemsOn(); }

void AmbiColor::ThemsOn() {
    const int n = PlayerPrefs::GetInt(PrefKeys::LevelNo);
    if (n < 0 || n > 3) return;
    const auto i = static_cast<std::size_t>(n);
    // Each list is checked on its own, so a shorter one skips only its own part. Nothing here
    // hides a theme that was switched on before.
    if (i < Thems.size() && Thems[i]) Thems[i]->SetActive(true);
    if (i < GiveSkyboxes.size()) RenderSettings::SetSkybox(GiveSkyboxes[i]);
    if (i < Givecolours.size()) RenderSettings::SetAmbientLight(Givecolours[i]);
    if (i < ThemTasks.size() && ThemTasks[i]) ThemTasks[i]->SetActive(true);
}

void AmbiColor::Update() {
    if (Input::GetKeyDown(KeyCode::Z)) {
        // ThemsOn is not called here, so the new number waits for its next run; past 3 it dresses
        // nothing.
        const int next = PlayerPrefs::GetInt(PrefKeys::LevelNo) + 1;
        PlayerPrefs::SetInt(PrefKeys::LevelNo, next);
        Debug::Log(std::to_string(next));
    }
    if (Input::GetKeyDown(KeyCode::Delete)) PlayerPrefs::DeleteAll();
}

void AmbiColor::Retry() {
    if (levelPage) levelPage->SendMessage(RetryMessage);
    else SceneManager::LoadScene(SceneManager::GetActiveScene().name);
}
