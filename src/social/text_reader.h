#pragma once
// The texts of every interface language, read once per run from a tab-separated resource:
// a header line naming the languages, then one line per text key with one text per language.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"

namespace Localization {

class Language {
public:
    // Lower-cased and trimmed, so it compares with a lower-cased device language name.
    std::string name;
    std::unordered_map<std::string, std::string> keyValuePair;

    // "" for a key this language does not hold.
    [[nodiscard]] std::string ValueOfKey(const std::string& key) const;
    // Keeps an existing entry: the first line that names a key wins.
    void SetKeyValue(const std::string& key, const std::string& value);
};

class TextReader : public engine::Component {
public:
    inline static engine::Ref<TextReader> Instance;
    static engine::RunStatic<int> numberOfLanguages;

    std::string resourceFileName = "MultiLanguageData";
    std::string fullText;  // the resource as loaded ("" when missing)
    std::vector<std::string> splitTextsIntoLines;
    std::vector<Language> allLanguages;  // in header order

    void Awake() override;

    // Replaces the languages with those of `text` (the resource's content).
    void ReadText(const std::string& text);
};

}  // namespace Localization
