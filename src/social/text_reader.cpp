/*
 * Turns one tab-separated text into a key-to-text map for each language. Awake publishes the
 * instance, loads the resource and hands its text to ReadText, which cuts it into lines and fields
 * and fills allLanguages. A missing resource takes the same path with an empty text and leaves no
 * languages.
 */
#include "social/text_reader.h"

#include <string_view>

#include "platform/log.h"
#include "platform/resources.h"

namespace Localization {

engine::RunStatic<int> TextReader::numberOfLanguages{0};

namespace {

// Keeps empty pieces and returns at least one part, even for an empty text, which is why ReadText
// may call front() unchecked. "a\t\tb" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(separator, from);
        if (at == std::string::npos) {
            parts.emplace_back(text, from);
            return parts;
        }
        parts.emplace_back(text, from, at - from);
        from = at + 1;
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string TrimLower(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string Language::ValueOfKey(const std::string& key) const {
    auto it = keyValuePair.find(key);
    return it == keyValuePair.end() ? std::string() : it->second;
}

void Language::SetKeyValue(const std::string& key, const std::string& value) { keyValuePair.emplace(key, value); }

void TextReader::Awake() {
    Instance = this;
    engine::GameObject::DontDestroyOnLoad(gameObject());
    auto text = engine::Resources::LoadText(resourceFileName);
    if (!text) {
        // Every text then reads as empty; the game itself carries on.
        engine::Debug::LogError("Language resource \"" + resourceFileName + "\" not found");
        ReadText(std::string());
        return;
    }
    ReadText(*text);
}

void TextReader::ReadText(const std::string& text) {
    fullText = text;
    splitTextsIntoLines = Split(fullText, '\n');
    allLanguages.clear();
    const std::vector<std::string> header = Split(splitTextsIntoLines.front(), '\t');
    // The first header cell stands above the key column: three cells mean 2 languages, and an
    // empty text has one empty cell, hence 0.
    numberOfLanguages = static_cast<int>(header.size()) - 1;
    for (std::size_t i = 1; i < header.size(); ++i) allLanguages.push_back(Language{TrimLower(header[i]), {}});

    const std::size_t languages = allLanguages.size();
    for (std::size_t line = 1; line < splitTextsIntoLines.size(); ++line) {
        const std::vector<std::string> fields = Split(splitTextsIntoLines[line], '\t');
        if (fields.size() < languages + 1) break;  // the table ends at its first short line
        // Column 0 is the key, so language i reads field i + 1; fields beyond the last language
        // are ignored.
        for (std::size_t i = 0; i < languages; ++i) allLanguages[i].SetKeyValue(fields[0], fields[i + 1]);
    }
}

}  // namespace Localization
