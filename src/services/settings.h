#pragma once
// The build's settings: every address, identifier and key the publisher sets for the game,
// packaged as one JSON file beside the scenes and overridable from the command line. The scene
// builders hand them to the components' fields, as an editor would author them.
//
// Groups are nested objects; a setting is named by its dotted path ("PluginManager.NextScene").
// A text may name a top-level text setting in braces ("{server}/time.php"), so the publisher's
// server is written once and pointing the game at another server is a single change.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

class Settings {
public:
    // Nothing (and the reason in `error`) when `text` is not one JSON object.
    static std::optional<Settings> FromJson(std::string_view text, std::string* error = nullptr);
    static std::optional<Settings> LoadFile(const std::string& path, std::string* error = nullptr);

    // Replaces an existing setting with a value given as text, read as the setting's own kind:
    // a text as it stands, true/false, a number, or a list (a JSON array, or texts separated by
    // ","). False (and the reason) for an unknown name or a value of another kind, so a mistyped
    // override never goes unnoticed.
    bool Set(std::string_view key, std::string_view value, std::string* error = nullptr);

    [[nodiscard]] bool Has(std::string_view key) const;
    // The readers log an error and give the default when the setting is missing or of another
    // kind: a build that lacks a setting says so instead of silently running without it.
    [[nodiscard]] std::string String(std::string_view key, std::string_view def = {}) const;
    [[nodiscard]] bool Bool(std::string_view key, bool def = false) const;
    [[nodiscard]] float Float(std::string_view key, float def = 0) const;
    [[nodiscard]] std::vector<std::string> Strings(std::string_view key) const;

    // The settings the scenes are built with. None until the program or a test installs them.
    static void Install(Settings settings);
    static void Uninstall();
    [[nodiscard]] static const Settings* Installed();

private:
    [[nodiscard]] const engine::JsonValue* Find(std::string_view key) const;
    engine::JsonValue* FindMutable(std::string_view key);
    [[nodiscard]] std::string Expand(const std::string& text) const;

    engine::JsonValue root_;
};
