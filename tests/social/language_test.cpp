/*
 * Turns a tab-separated table into texts and pictures on screen and checks each stage of that
 * path. TextReader splits the table into one key-to-text map per language, LanguageHandler keeps
 * the chosen index in the preferences, and observers are handed the text or picture for that
 * index. Tests that need a table write it into a temporary resource folder before StartRun, then
 * step frames so that the observers are filled. An index stored in one run is seen by the next
 * only if both use the same data folder. The last test starts no run and feeds the shipped table
 * straight to a reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "progress/pref_keys.h"
#include "social/language_handler.h"
#include "social/text_reader.h"
#include "test_support.h"

using namespace engine;
using Localization::TextReader;
using testing_support::RunTest;

namespace {

// Records every text it is handed, so a test can count the pushes.
class CountingObserver : public Observer {
public:
    // Repeats are kept in order of arrival, so a double push of the same text shows up as two
    // entries.
    std::vector<std::string> received;
    void OnLanguageChanged(const std::string& value) override { received.push_back(value); }
};

void BuildLanguageObject() {
    GameObject* go = GameObject::Create("Language");
    go->AddComponent<TextReader>();
    go->AddComponent<LanguageHandler>();
}

// Key and target are assigned only after the observer has been added, so it can't have the right
// text at that moment. Callers step a frame before they read the label.
Text* AddTextWithObserver(const std::string& name, const std::string& key, Transform* parent = nullptr) {
    GameObject* go = GameObject::Create(name, parent);
    Text* text = go->AddComponent<Text>();
    auto* observer = go->AddComponent<UITextObserver>();
    observer->key = key;
    observer->textHolder = text;
    return text;
}

class Language : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        resources_ = testing_support::MakeTempDir("stuntline-lang");
    }
    // The run ends before its resource folder is deleted. The error code overload keeps a failed
    // removal from throwing out of the teardown.
    void TearDown() override {
        RunTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(resources_, ec);
    }
    void WriteResource(const std::string& content) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a run opens it. Binary mode keeps line endings as given, which the case with a carriage
        // return depends on.
        std::ofstream(resources_ + "/MultiLanguageData.tsv", std::ios::binary) << content;
    }
    RunOptions Options(const std::string& deviceLanguage = "English") {
        RunOptions o;
        o.resourcesDir = resources_;
        o.device.systemLanguage = deviceLanguage;
        return o;
    }
    // A scene with the language object and one text labelled "Label" observing `key`.
    void StartWithLabel(const std::string& key, RunOptions options) {
        // The key is captured by value because the scene builder can run again after this call has
        // returned.
        StartRun(
            [key] {
                BuildLanguageObject();
                AddTextWithObserver("Label", key);
            },
            std::move(options));
        Frames(1);
    }
    std::string resources_;
};

// English is index 0 and French index 1, the numbers the cases below expect in the preferences.
constexpr const char* kTwoLanguages = "KEY\tEnglish\tFrench\nHello\tHello\tBonjour\n";

struct ResourceCase {
    const char* name;
    std::string resource;
    std::string deviceLanguage;
    std::function<void()> action;  // after the first frame
    std::string key;
    std::string expectedText;
    std::optional<int> expectedStored;  // nothing: no "LanguageIndex" stored
};

TEST_F(Language, ResourceCases) {
    // The stored index and the one used for reading can differ. With two languages, a stored 5
    // stays 5 but reads as index 1, and -3 stays -3 but reads as 0. An unknown name such as German
    // changes nothing, so the French start keeps index 1. The line "Broken" has two columns where
    // three are needed, so "Bye" after it is never read while "Hello" before it remains.
    const std::vector<ResourceCase> cases = {
        {"second language by index", kTwoLanguages, "English", [] { LanguageHandler::SetLanguageIndex(1); }, "Hello", "Bonjour",
         1},
        {"name in capitals picks English", kTwoLanguages, "French",
         [] { LanguageHandler::SetLanguageIndex(std::string("ENGLISH")); }, "Hello", "Hello", 0},
        {"device language decides the first start", kTwoLanguages, "French", {}, "Hello", "Bonjour", 1},
        {"unknown device language stores nothing and uses the first",
         kTwoLanguages,
         "Klingon",
         {},
         "Hello",
         "Hello",
         std::nullopt},
        {"unknown name keeps the index", kTwoLanguages, "French",
         [] { LanguageHandler::SetLanguageIndex(std::string("German")); }, "Hello", "Bonjour", 1},
        {"header names are trimmed", "KEY\t English \t French \r\nHello\tHello\tBonjour\n", "French", {}, "Hello", "Bonjour", 1},
        {"duplicate key: the first line wins",
         "KEY\tEnglish\tFrench\nHello\tHello\tBonjour\nHello\tHi\tSalut\n",
         "French",
         {},
         "Hello",
         "Bonjour",
         1},
        {"short line stops the read",
         "KEY\tEnglish\tFrench\nHello\tHello\tBonjour\nBroken\tonly one\nBye\tBye\tAu revoir\n",
         "French",
         {},
         "Bye",
         "",
         1},
        {"keys before the short line stay",
         "KEY\tEnglish\tFrench\nHello\tHello\tBonjour\nBroken\tonly one\nBye\tBye\tAu revoir\n",
         "French",
         {},
         "Hello",
         "Bonjour",
         1},
        {"texts are kept as written", "KEY\tEnglish\tFrench\nPad\t  padded \tx\n", "English", {}, "Pad", "  padded ", 0},
        {"missing key reads empty", kTwoLanguages, "English", {}, "Nope", "", 0},
        {"stored index past the languages reads as the last, as the drop-down clamps it", kTwoLanguages, "English",
         [] { LanguageHandler::SetLanguageIndex(5); }, "Hello", "Bonjour", 5},
        {"stored index below the languages reads as the first", kTwoLanguages, "French",
         [] { LanguageHandler::SetLanguageIndex(-3); }, "Hello", "Hello", -3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteResource(c.resource);
        RunOptions options = Options(c.deviceLanguage);
        // With a shared folder, the index stored by one case would decide the language of the
        // next, and the device language would no longer matter.
        options.dataDir = dataDir() + "/case" + std::to_string(n++);  // every case is a first start
        StartWithLabel(c.key, options);
        // Cases without an action hold an empty std::function, and calling that would throw.
        if (c.action) c.action();
        // No frame is stepped after the action, so a language change must reach the label within
        // the call itself.
        EXPECT_EQ(UI::TextOf("Label"), c.expectedText);
        if (c.expectedStored) {
            // The default of -1 is not expected by any case, so a value that was never stored
            // can't pass as a match.
            EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LanguageIndex, -1), *c.expectedStored);
        } else {
            // HasKey is needed here because GetInt with a default can't tell a missing entry from
            // a stored one of the same value.
            EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::LanguageIndex));
        }
    }
}

TEST_F(Language, ReaderKeepsLanguagesInHeaderOrder) {
    // The empty line at the end must neither add a key nor spoil the three languages. Names come
    // back in lower case, in the order of the header.
    WriteResource("KEY\tEnglish\tFrench\tSpanish\nA\ta\tb\tc\n\n");
    StartRun(BuildLanguageObject, Options());
    ASSERT_TRUE(TextReader::Instance);
    const auto& languages = TextReader::Instance->allLanguages;
    ASSERT_EQ(languages.size(), 3u);
    EXPECT_EQ(TextReader::numberOfLanguages, 3);
    EXPECT_EQ(languages[0].name, "english");
    EXPECT_EQ(languages[2].name, "spanish");
    EXPECT_EQ(languages[2].ValueOfKey("A"), "c");
}

TEST_F(Language, MissingResourceGivesEmptyTextsAndALogLine) {
    // No table is written here, so the resource folder is empty when the run starts.
    StartWithLabel("Hello", Options());
    EXPECT_EQ(UI::TextOf("Label"), "");
    EXPECT_TRUE(LogBook::Contains("MultiLanguageData"));
}

TEST_F(Language, ObserverShownDuringASceneLoadGetsItsTextOnceFromTheLoadedRefresh) {
    WriteResource(kTwoLanguages);
    static CountingObserver* loaded = nullptr;
    // The static keeps its value if the test runs again in the same process, so the pointer of an
    // earlier run has to be cleared.
    loaded = nullptr;
    SceneRegistry::Register("LanguageSecond", 91, [] {
        auto* o = GameObject::Create("Counting")->AddComponent<CountingObserver>();
        o->key = "Hello";
        loaded = o;
    });
    StartRun(BuildLanguageObject, Options("French"));
    Frames(2);
    SceneManager::LoadScene("LanguageSecond");
    Frames(2);
    ASSERT_NE(loaded, nullptr);
    // Exactly one entry: the observer must not take a text when it is enabled and then a second
    // one from the refresh after the load.
    EXPECT_EQ(loaded->received, std::vector<std::string>{"Bonjour"});
    EXPECT_FALSE(LanguageHandler::isSceneLoading);

    // Shown outside a load, an observer takes its text at once, and every change reaches it.
    GameObject* later = GameObject::Create("Later");
    // The object is hidden before the observer is added, so the key is in place when
    // SetActive(true) makes it ask for its text.
    later->SetActive(false);
    auto* observer = later->AddComponent<CountingObserver>();
    observer->key = "Hello";
    later->SetActive(true);
    EXPECT_EQ(observer->received, std::vector<std::string>{"Bonjour"});
    LanguageHandler::SetLanguageIndex(0);
    EXPECT_EQ(observer->received.back(), "Hello");
    EXPECT_EQ(loaded->received.back(), "Hello");

    // Hidden observers are off the list and miss changes.
    later->SetActive(false);
    LanguageHandler::SetLanguageIndex(1);
    // The two entries are Bonjour from being shown and Hello from the change to index 0. The
    // change back to 1 came while it was hidden.
    EXPECT_EQ(observer->received.size(), 2u);
    EXPECT_EQ(loaded->received.back(), "Bonjour");
}

TEST_F(Language, PictureObserversShowThePictureOfTheLanguage) {
    WriteResource("KEY\tEnglish\tFrench\tSpanish\nA\ta\tb\tc\n");
    // The position in this list is the language index: 0 gives "en", 1 "fr" and 2 "es", matching
    // the columns of the table.
    const std::vector<std::shared_ptr<Sprite>> three = {Sprite::Named("en"), Sprite::Named("fr"), Sprite::Named("es")};
    StartRun(
        [three] {
            BuildLanguageObject();
            GameObject* ui = GameObject::Create("Flag");
            auto* image = ui->AddComponent<Image>();
            auto* imageObserver = ui->AddComponent<ImageObserver>();
            imageObserver->targetImg = image;
            imageObserver->sourceSprites = three;
            GameObject* world = GameObject::Create("Sign");
            auto* renderer = world->AddComponent<SpriteRenderer>();
            auto* spriteObserver = world->AddComponent<SpriteeObserver>();
            spriteObserver->targetImg = renderer;
            spriteObserver->sourceSprites = {three[0]};  // one picture only
        },
        Options());
    Frames(1);
    auto* image = GameObject::Find("Flag")->GetComponent<Image>();
    auto* renderer = GameObject::Find("Sign")->GetComponent<SpriteRenderer>();
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->name, "en");

    // The world sign has a single picture, so index 1 is past the end of its list, while the flag
    // has one for each language.
    LanguageHandler::SetLanguageIndex(1);
    EXPECT_EQ(image->sprite->name, "fr");
    // A language without a picture of its own shows the first one.
    ASSERT_TRUE(renderer->sprite);
    EXPECT_EQ(renderer->sprite->name, "en");
    LanguageHandler::SetLanguageIndex(2);
    EXPECT_EQ(image->sprite->name, "es");
}

TEST_F(Language, DropDownStartsAtTheStoredLanguageAndSwitchesByCaption) {
    WriteResource("KEY\tEnglish\tFrench\tSpanish\nHello\tHello\tBonjour\tHola\n");
    auto build = [] {
        BuildLanguageObject();
        AddTextWithObserver("Label", "Hello");
        GameObject* go = GameObject::Create("LanguageDropDown");
        auto* dropdown = go->AddComponent<Dropdown>();
        dropdown->options = {{"English", nullptr}, {"French", nullptr}, {"Spanish", nullptr}};
        auto* handler = go->AddComponent<SelectLanguageHandler>();
        handler->dropDownListMultiLanguage = dropdown;
        // The listener holds a plain pointer to the handler. Both components sit on the same
        // object, so the handler is there as long as the drop-down that calls it.
        dropdown->onValueChanged.AddListener([handler](int) { handler->SelectLanguage(); });
    };
    StartRun(build, Options());
    // The first run exists only to have preferences to write to. The index must be stored before
    // the second run starts, since that start is what is being checked.
    PlayerPrefs::SetInt(PrefKeys::LanguageIndex, 2);
    StartRun(build, Options());  // the same data folder: the stored choice survives
    Frames(1);
    auto* dropdown = GameObject::Find("LanguageDropDown")->GetComponent<Dropdown>();
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(UI::TextOf("Label"), "Hola");

    // Select runs the listener added in build, and SelectLanguage then stores index 1 and
    // refreshes the label, with no frame in between.
    ASSERT_TRUE(dropdown->Select(1));
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LanguageIndex), 1);
    EXPECT_EQ(UI::TextOf("Label"), "Bonjour");

    // A stored index past the options is clamped to the last one.
    PlayerPrefs::SetInt(PrefKeys::LanguageIndex, 9);
    StartRun(build, Options());
    Frames(1);
    // With three options, 9 becomes 2 in the drop-down, and the label has to settle on the same
    // language, so the two never disagree.
    EXPECT_EQ(GameObject::Find("LanguageDropDown")->GetComponent<Dropdown>()->value(), 2);
    EXPECT_EQ(UI::TextOf("Label"), "Hola");
}

TEST(LanguageResource, ShippedTableIsCompleteForEveryLanguage) {
    std::ifstream in(std::string(STUNTLINE_CONTENT_DIR) + "/resources/MultiLanguageData.tsv", std::ios::binary);
    ASSERT_TRUE(in);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Texts are kept as written, so a carriage return at a line's end would become part of the
    // last language's text.
    EXPECT_EQ(content.find('\r'), std::string::npos);
    TextReader reader;
    reader.ReadText(content);
    ASSERT_GE(reader.allLanguages.size(), 3u);
    EXPECT_EQ(reader.allLanguages[0].name, "english");
    // Every line was read (the table ends only at the final empty line), and no text is missing.
    const std::size_t lines = reader.splitTextsIntoLines.size();
    EXPECT_EQ(reader.splitTextsIntoLines.back(), "");
    for (const auto& language : reader.allLanguages) {
        // The header and the final empty piece hold no key, hence minus 2: a header and one entry
        // split into three pieces and give one key. A line too short or a repeated key would make
        // the map smaller and fail here as well.
        EXPECT_EQ(language.keyValuePair.size(), lines - 2) << language.name;
        for (const auto& [key, text] : language.keyValuePair) EXPECT_FALSE(text.empty()) << language.name << " " << key;
    }
}

}  // namespace
