#pragma once
// Texts and pictures that follow the selected interface language. Each translatable text or
// picture carries an observer with its text key; the handler pushes the current language's text
// to every shown observer when it is shown, after each scene load and on every language change.
// The current language is the stored "LanguageIndex" (read on every use).
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"
#include "platform/ui.h"

class Observer : public engine::Component {
public:
    std::string key;

    virtual void OnLanguageChanged(const std::string& value) = 0;

    // Shown observers are registered; hidden ones are not.
    void OnEnable() override;
    void OnDisable() override;
};

class LanguageHandler : public engine::Component {
public:
    // The observers that are shown now, in the order they were shown.
    static engine::RunStatic<std::vector<engine::Ref<Observer>>> observers;
    // Between a scene unload and the following scene-loaded refresh; observers shown meanwhile
    // wait for that refresh instead of taking their text at once.
    static engine::RunStatic<bool> isSceneLoading;

    // The registered handler, or the first one in the scene when none has registered yet.
    static LanguageHandler* GetInstance();

    // The current language's text for `key`; "" when it holds none.
    static std::string GetCurrentLanguageText(const std::string& key);
    static void UpdateLanguageText();
    static void OnLanguageChanged() { UpdateLanguageText(); }
    static void SetLanguageIndex(int indx);
    // By language name, any case; stores nothing when no language has that name.
    static void SetLanguageIndex(const std::string& language);
    // On a first start the device language decides; afterwards the stored choice stands.
    static void SetLanguageIndex();
    // The stored index as it applies, clamped to the languages as the drop-down clamps it: below
    // them the first, past them the last.
    static int CurrentLanguageIndex();

    static void Register(Observer* observer);
    static void Unregister(Observer* observer);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;

private:
    inline static engine::Ref<LanguageHandler> instance_;
    int loadedListener_ = -1;
    int unloadedListener_ = -1;
};

class TextObserver : public Observer {
public:
    engine::Ref<engine::TextMesh> textHolder;
    void OnLanguageChanged(const std::string& value) override;
};

class UITextObserver3D : public Observer {
public:
    engine::Ref<engine::TextMesh> textHolder;
    void OnLanguageChanged(const std::string& value) override;
};

class UITextObserver : public Observer {
public:
    engine::Ref<engine::Text> textHolder;
    void OnLanguageChanged(const std::string& value) override;
};

// Picture observers hold one picture per language, in the resource's language order; when a
// language has no picture of its own the first one is shown.
class ImageObserver : public Observer {
public:
    engine::Ref<engine::Image> targetImg;
    std::vector<std::shared_ptr<engine::Sprite>> sourceSprites;
    void OnLanguageChanged(const std::string& value) override;
};

class SpriteeObserver : public Observer {
public:
    engine::Ref<engine::SpriteRenderer> targetImg;
    std::vector<std::shared_ptr<engine::Sprite>> sourceSprites;
    void OnLanguageChanged(const std::string& value) override;
};

class SelectLanguageHandler : public engine::Component {
public:
    // Option captions are the language names; its change notification is bound to SelectLanguage.
    engine::Ref<engine::Dropdown> dropDownListMultiLanguage;

    void Awake() override;
    void SelectLanguage();
};
