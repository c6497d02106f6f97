/*
 * Keeps the shown texts and pictures in step with the chosen language. The choice is an index in
 * the stored preferences; the SetLanguageIndex overloads write it and then call
 * UpdateLanguageText, which walks the registered observers and hands each the text for its key.
 * Observers register when enabled and unregister when disabled, and the scene listeners hold back
 * their first text while a scene is changing. The list and the loading flag are static, so
 * observers need no handler object to register.
 */
#include "social/language_handler.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "progress/pref_keys.h"
#include "social/text_reader.h"

using engine::PlayerPrefs;
using Localization::TextReader;

engine::RunStatic<std::vector<engine::Ref<Observer>>> LanguageHandler::observers{std::vector<engine::Ref<Observer>>()};
// Starts true, so observers enabled before the first scene-loaded event wait for its refresh.
engine::RunStatic<bool> LanguageHandler::isSceneLoading{true};

namespace {

// Changes only A to Z; other bytes, such as those of accented UTF-8 letters, stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A missing reader counts as zero languages, so a non-zero count also tells callers that
// TextReader::Instance can be used.
int LanguageCount() { return TextReader::Instance ? static_cast<int>(TextReader::Instance->allLanguages.size()) : 0; }

template <class Target>
void ShowPictureOfLanguage(const engine::Ref<Target>& target, const std::vector<std::shared_ptr<engine::Sprite>>& sprites) {
    // The empty check protects front() below. With 3 pictures and language index 4, the first
    // picture is shown.
    if (!target || sprites.empty()) return;
    const auto index = static_cast<std::size_t>(LanguageHandler::CurrentLanguageIndex());
    target->sprite = index < sprites.size() ? sprites[index] : sprites.front();
}

}  // namespace

// ---------------------------------------------------------------- handler

LanguageHandler* LanguageHandler::GetInstance() {
    // A found handler is kept, so the search is not repeated while the reference holds.
    if (!instance_) instance_ = engine::GameObject::FindObjectOfType<LanguageHandler>();
    return instance_.get();
}

int LanguageHandler::CurrentLanguageIndex() {
    // One rule with the menu's drop-down, which clamps a stored index to its options: below the
    // languages reads as the first, past them as the last.
    const int stored = PlayerPrefs::GetInt(PrefKeys::LanguageIndex, 0);
    const int count = LanguageCount();
    // Zero must be handled first, because clamp with an upper bound of -1 is undefined. With 5
    // languages, a stored 7 reads as 4 and a stored -2 as 0.
    return count == 0 ? 0 : std::clamp(stored, 0, count - 1);
}

std::string LanguageHandler::GetCurrentLanguageText(const std::string& key) {
    if (LanguageCount() == 0) return {};
    return TextReader::Instance->allLanguages[static_cast<std::size_t>(CurrentLanguageIndex())].ValueOfKey(key);
}

void LanguageHandler::UpdateLanguageText() {
    // An observer's change may show or hide others; walk the list as it stood.
    const std::vector<engine::Ref<Observer>> current = observers.get();
    // The reference is tested because an earlier observer's change may have destroyed this one.
    // One that was merely hidden during the walk is still in the copy and still gets its text.
    for (const auto& observer : current)
        if (observer) observer->OnLanguageChanged(GetCurrentLanguageText(observer->key));
}

// Stores the number unchecked; CurrentLanguageIndex brings it into range on reading.
void LanguageHandler::SetLanguageIndex(int indx) {
    PlayerPrefs::SetInt(PrefKeys::LanguageIndex, indx);
    UpdateLanguageText();
}

void LanguageHandler::SetLanguageIndex(const std::string& language) {
    // Only the argument is lowered, so a language is found when its own name is held in lower
    // case.
    const std::string wanted = Lower(language);
    if (TextReader::Instance) {
        const auto& languages = TextReader::Instance->allLanguages;
        for (std::size_t i = 0; i < languages.size(); ++i)
            if (languages[i].name == wanted) {
                PlayerPrefs::SetInt(PrefKeys::LanguageIndex, static_cast<int>(i));
                break;
            }
    }
    // Runs without a match too: the stored index then stands and the observers are simply
    // refreshed.
    UpdateLanguageText();
}

void LanguageHandler::SetLanguageIndex() {
    // Asks for the key itself, since a stored 0 is a real choice. If the device language matches
    // none, the key stays unset and the next start tries again.
    if (!PlayerPrefs::HasKey(PrefKeys::LanguageIndex)) SetLanguageIndex(engine::Application::systemLanguage());
    else UpdateLanguageText();
}

void LanguageHandler::Register(Observer* observer) {
    observers->push_back(observer);
    if (!isSceneLoading) observer->OnLanguageChanged(GetCurrentLanguageText(observer->key));
}

void LanguageHandler::Unregister(Observer* observer) {
    // Also drops entries whose observer is gone, so dead references do not pile up.
    std::erase_if(observers.get(), [observer](const engine::Ref<Observer>& o) { return !o || o.get() == observer; });
}

void LanguageHandler::Awake() { instance_ = this; }

void LanguageHandler::OnEnable() {
    unloadedListener_ = engine::SceneManager::AddSceneUnloaded([](const engine::SceneInfo&) { isSceneLoading = true; });
    loadedListener_ = engine::SceneManager::AddSceneLoaded([](const engine::SceneInfo&) {
        UpdateLanguageText();
        isSceneLoading = false;
    });
}

void LanguageHandler::Start() { SetLanguageIndex(); }

void LanguageHandler::OnDisable() {
    engine::SceneManager::RemoveListener(loadedListener_);
    engine::SceneManager::RemoveListener(unloadedListener_);
    // The ids return to their initial -1; the next OnEnable adds both listeners again.
    loadedListener_ = unloadedListener_ = -1;
}

// ---------------------------------------------------------------- observers

void Observer::OnEnable() { LanguageHandler::Register(this); }
void Observer::OnDisable() { LanguageHandler::Unregister(this); }

void TextObserver::OnLanguageChanged(const std::string& value) {
    if (textHolder) textHolder->text = value;
}

void UITextObserver3D::OnLanguageChanged(const std::string& value) {
    if (textHolder) textHolder->text = value;
}

void UITextObserver::OnLanguageChanged(const std::string& value) {
    if (textHolder) textHolder->text = value;
}

// Picture observers ignore the passed text and choose by the current index.
void ImageObserver::OnLanguageChanged(const std::string&) { ShowPictureOfLanguage(targetImg, sourceSprites); }

void SpriteeObserver::OnLanguageChanged(const std::string&) { ShowPictureOfLanguage(targetImg, sourceSprites); }

// ---------------------------------------------------------------- drop-down

void SelectLanguageHandler::Awake() {
    if (!dropDownListMultiLanguage) return;
    // The drop-down clamps to its options and announces the change to SelectLanguage.
    dropDownListMultiLanguage->SetValue(PlayerPrefs::GetInt(PrefKeys::LanguageIndex, 0));
}

void SelectLanguageHandler::SelectLanguage() {
    // Goes by the caption, not the option number, so captions must match the language names.
    if (dropDownListMultiLanguage) LanguageHandler::SetLanguageIndex(dropDownListMultiLanguage->captionText());
}
