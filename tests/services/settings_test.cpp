// The packaged settings: reading, overriding, the server address written once, and the
// program's options that choose start-up's network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli.h"
#include "content/scenes/startup_scene.h"
#include "platform/log.h"
#include "services/settings.h"

namespace {

// A text that cannot be read gives an empty result. The failure is then recorded with the text in
// its message, and settings made from {} are returned so that the test runs on to its own checks
// instead of reading through an empty result.
Settings Make(const std::string& text) {
    auto s = Settings::FromJson(text);
    EXPECT_TRUE(s) << text;
    return s ? *s : *Settings::FromJson("{}");
}

}  // namespace

TEST(Settings, TextsNameTheServerOnceAndEveryReaderChecksTheKind) {
    Settings s = Make(R"({"server": "http://a.example", "Group": {"url": "{server}/x.json", "flag": true,
                          "seconds": 2.5, "list": ["{server}/1", "b"], "other": "{nothing} and {Group.url} {"}})");
    EXPECT_EQ(s.String("Group.url"), "http://a.example/x.json");
    EXPECT_EQ(s.String("Group.other"), "{nothing} and {Group.url} {");  // only top-level texts are named
    EXPECT_TRUE(s.Bool("Group.flag"));
    EXPECT_FLOAT_EQ(s.Float("Group.seconds"), 2.5f);
    EXPECT_EQ(s.Strings("Group.list"), (std::vector<std::string>{"http://a.example/1", "b"}));

    // Emptied here so that the count below covers just the five reads that follow: a missing key,
    // a flag read as text, a text read as a flag, a group read as a number and a text read as a
    // list. Such a read gives the caller's fallback, like the 7, or the empty value when none was
    // passed.
    engine::LogBook::Clear();
    EXPECT_EQ(s.String("Group.missing", "fallback"), "fallback");
    EXPECT_EQ(s.String("Group.flag"), "");
    EXPECT_FALSE(s.Bool("Group.url"));
    EXPECT_FLOAT_EQ(s.Float("Group", 7), 7);
    EXPECT_TRUE(s.Strings("server").empty());
    EXPECT_EQ(engine::LogBook::Count("Setting "), 5);
    EXPECT_TRUE(engine::LogBook::Contains("Setting Group.missing is missing"));

    // One change of the server moves every address with it.
    ASSERT_TRUE(s.Set("server", "http://127.0.0.1:9"));
    EXPECT_EQ(s.String("Group.url"), "http://127.0.0.1:9/x.json");
}

TEST(Settings, OverridesAreReadAsTheSettingsOwnKind) {
    Settings s = Make(R"({"t": "x", "b": false, "i": 3, "f": 1.5, "l": ["a"], "g": {"k": "v"}})");
    struct Case {
        std::string key, value;
        bool ok;
    };
    // The rows run in order against one Settings object, so an accepted value stays until a later
    // row replaces it. The list l takes the comma form, then ["s"], and refuses [1] because the
    // item is not a text, which leaves s for the check at the end. For f, 1e999 is beyond the
    // range of a double, so 0.25 stays.
    const std::vector<Case> cases = {
        {"t", "true", true}, {"b", "true", true},   {"b", "yes", false},    {"i", "10", true},       {"i", "ten", false},
        {"f", "0.25", true}, {"f", "1e999", false}, {"l", "p, q,,r", true}, {"l", R"(["s"])", true}, {"l", "[1]", false},
        {"g", "v", false},   {"g.k", "w", true},    {"nope", "1", false},   {"g.", "1", false},      {"", "1", false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(s.Set(c.key, c.value, &error), c.ok) << c.key << "=" << c.value;
        // The message must be filled exactly when the value is refused. It is declared inside the
        // loop so that an earlier row's message cannot be taken for this one's.
        EXPECT_EQ(error.empty(), c.ok) << error;
    }
    EXPECT_EQ(s.String("t"), "true");
    EXPECT_TRUE(s.Bool("b"));
    EXPECT_FLOAT_EQ(s.Float("i"), 10);
    EXPECT_FLOAT_EQ(s.Float("f"), 0.25f);
    EXPECT_EQ(s.Strings("l"), (std::vector<std::string>{"s"}));
    EXPECT_EQ(s.String("g.k"), "w");

    // Settings must be one complete JSON object: empty text, a list, a bare text and a cut-off
    // object give no result.
    for (const char* bad : {"", "[]", "\"text\"", "{\"a\": "}) EXPECT_FALSE(Settings::FromJson(bad)) << bad;
}

TEST(Settings, ThePackagedFileHoldsEverySettingTheScenesRead) {
    std::string error;
    auto packaged = Settings::LoadFile(content::PackagedSettingsPath(), &error);
    ASSERT_TRUE(packaged) << error;
    // Emptied before ReferenceDocuments runs, so that its reads are covered too by the later check
    // that no Setting line was logged.
    engine::LogBook::Clear();
    const ReferenceDocumentSettings r = content::ReferenceDocuments(*packaged);
    for (const char* key :
         {"PluginManager.CommonDataURL", "PluginManager.BaseDataURL", "PluginManager.TimeServer", "PluginManager.NextScene",
          "ServerDataHandler.CommomDataFileName", "ServerDataHandler.BaseDataFileName", "TrackInstallsHandler.TrackServer",
          "InternetHandler.probeURL", "PushNotificationHandler_Quorin.PushAppID"})
        EXPECT_FALSE(packaged->String(key).empty()) << key;
    // The fallback is the opposite of the expected value, so false can only come from the file.
    EXPECT_FALSE(packaged->Bool("PluginManager.isPotraitGame", true));
    EXPECT_GT(packaged->Float("PluginManager.requestTimeOut"), 0);
    // front() is evaluated only when the check fails, and then the log has at least one entry.
    EXPECT_FALSE(engine::LogBook::Contains("Setting ")) << engine::LogBook::Entries().front().text;
    EXPECT_EQ(r.otherGames.size(), 3u);
    EXPECT_FALSE(r.promoCode.empty());
    // Every address of the publisher hangs off the one server setting.
    EXPECT_EQ(packaged->String("PluginManager.CommonDataURL").rfind(packaged->String("server"), 0), 0u);
    EXPECT_EQ(r.iconFolderURL.back(), '/');
}

TEST(ProgramOptions, ChooseTheNetworkOfStartUp) {
    // --set splits at the first equals sign: a.b=c=d gives the key a.b with the value c=d, and x=
    // sets an empty text.
    auto parsed = app::ParseArguments({"--offline", "--server", "http://10.0.0.2:8080", "--set", "a.b=c=d", "--set", "x="});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.offline);
    EXPECT_EQ(parsed.options.server, "http://10.0.0.2:8080");
    EXPECT_EQ(parsed.options.settings, (std::vector<std::pair<std::string, std::string>>{{"a.b", "c=d"}, {"x", ""}}));
    EXPECT_FALSE(app::ParseArguments({}).options.offline);
    EXPECT_FALSE(app::ParseArguments({}).options.server);
    // Refused with a message: no equals sign, an empty key, an option with nothing after it, and
    // an empty server address.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--set", "novalue"}, {"--set", "=v"}, {"--set"}, {"--server"}, {"--server", ""}})
        EXPECT_NE(app::ParseArguments(bad).error, "") << bad[0];
}
