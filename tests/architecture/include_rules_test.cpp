// The layering rules the build cannot see by itself. The game folders (and the scenes built from
// them) reach the engine only through platform/ headers: no runtime/ or sandbox/ header, no
// third-party header (those sit on the system include path, where the build cannot hide them),
// no engine::detail. And no two folders include each other, directly or round a longer loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the project's sources as plain text and fails when game code includes or names something
// it must not, or when folders include one another in a loop. Both checks start from the same scan
// for include lines: one judges each game file by the header or folder it names, the other gathers
// the includes of src, content and app into a folder graph and searches that for loops. The first
// two tests try the checkers on small made-up texts and graphs, and the last two run them over the
// real tree. Nothing is preprocessed, so an include in an inactive #if branch counts too.
const fs::path kRoot = STUNTLINE_SOURCE_DIR;

// Folders of game code, under src/, and the scenes, which are built from game code only.
const std::vector<std::string> kGameFolders = {"progress", "menus", "level", "services", "store", "social"};

// The C++ standard library, C compatibility headers included.
const std::set<std::string> kStandardHeaders = {"algorithm",
                                                "any",
                                                "array",
                                                "atomic",
                                                "barrier",
                                                "bit",
                                                "bitset",
                                                "cassert",
                                                "cctype",
                                                "cerrno",
                                                "cfenv",
                                                "cfloat",
                                                "charconv",
                                                "chrono",
                                                "cinttypes",
                                                "climits",
                                                "clocale",
                                                "cmath",
                                                "compare",
                                                "complex",
                                                "concepts",
                                                "condition_variable",
                                                "coroutine",
                                                "csetjmp",
                                                "csignal",
                                                "cstdarg",
                                                "cstddef",
                                                "cstdint",
                                                "cstdio",
                                                "cstdlib",
                                                "cstring",
                                                "ctime",
                                                "cuchar",
                                                "cwchar",
                                                "cwctype",
                                                "deque",
                                                "exception",
                                                "execution",
                                                "expected",
                                                "filesystem",
                                                "format",
                                                "forward_list",
                                                "fstream",
                                                "functional",
                                                "future",
                                                "initializer_list",
                                                "iomanip",
                                                "ios",
                                                "iosfwd",
                                                "iostream",
                                                "istream",
                                                "iterator",
                                                "latch",
                                                "limits",
                                                "list",
                                                "locale",
                                                "map",
                                                "memory",
                                                "memory_resource",
                                                "mutex",
                                                "new",
                                                "numbers",
                                                "numeric",
                                                "optional",
                                                "ostream",
                                                "print",
                                                "queue",
                                                "random",
                                                "ranges",
                                                "ratio",
                                                "regex",
                                                "scoped_allocator",
                                                "semaphore",
                                                "set",
                                                "shared_mutex",
                                                "source_location",
                                                "span",
                                                "sstream",
                                                "stack",
                                                "stdexcept",
                                                "stop_token",
                                                "streambuf",
                                                "string",
                                                "string_view",
                                                "syncstream",
                                                "system_error",
                                                "thread",
                                                "tuple",
                                                "type_traits",
                                                "typeindex",
                                                "typeinfo",
                                                "unordered_map",
                                                "unordered_set",
                                                "utility",
                                                "valarray",
                                                "variant",
                                                "vector",
                                                "version"};

// One include line: the header as written between its delimiters, whether those were angle
// brackets, and the line number, counted from 1, that the fault messages quote.
struct Include {
    std::string header;
    bool angled = false;
    int line = 0;
};

// The text with comments and the insides of string literals blanked, lines kept.
std::string WithoutComments(const std::string& text) {
    // A small state machine that writes one character for each one it reads, so the result is as
    // long as the input. Strings are blanked along with comments because "engine::detail" inside a
    // message is not a use of it.
    std::string out;
    out.reserve(text.size());
    enum { Code, Line, Block, Str, Chr } state = Code;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // At the last character this is '\0', which matches none of the two-character markers and
        // keeps a final lone backslash from skipping past the end.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
            case Code:
                if (c == '/' && next == '/') state = Line, ++i, out += "  ";
                else if (c == '/' && next == '*') state = Block, ++i, out += "  ";
                else if (c == '"') state = Str, out += c;
                else if (c == '\'') state = Chr, out += c;
                else out += c;
                break;
            case Line:
                // The newline that ends a line comment is copied, not blanked, so that the code on
                // the next line stays on its own line.
                if (c == '\n') state = Code, out += c;
                else out += ' ';
                break;
            case Block:
                if (c == '*' && next == '/') state = Code, ++i, out += "  ";
                else out += c == '\n' ? '\n' : ' ';
                break;
            case Str:
            case Chr:
                // An escape is blanked as a pair, so the \" in "a\"b" does not end the literal
                // early and turn the rest of the string into code.
                if (c == '\\' && next != '\0') out += "  ", ++i;
                else if ((state == Str && c == '"') || (state == Chr && c == '\'')) state = Code, out += c;
                else out += c == '\n' ? '\n' : ' ';
                break;
        }
    }
    return out;
}

std::vector<Include> IncludesOf(const std::string& text) {
    std::vector<Include> found;
    std::istringstream lines(text);
    std::string line;
    // The counter sits in the loop header so that lines left by `continue` are counted as well;
    // the reported number is then the line's place in the file.
    for (int n = 1; std::getline(lines, line); ++n) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] != '#') continue;
        // Blanks are allowed between '#' and the word, so `#  include "sandbox/profile.h"` is
        // found too.
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
        i = line.find_first_not_of(" \t", i + 7);
        // Whatever follows the word must open a header name. This drops `#include SOME_MACRO`, and
        // also `#include_next`, whose first seven letters passed the test above.
        if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) continue;
        const char close = line[i] == '<' ? '>' : '"';
        // The search starts after the opening delimiter, since in the quoted form the closing one
        // is the same character. Anything behind it, such as a trailing comment, is ignored.
        const std::size_t end = line.find(close, i + 1);
        if (end == std::string::npos) continue;
        found.push_back({line.substr(i + 1, end - i - 1), close == '>', n});
    }
    return found;
}

// Identifiers and "::" of a text without comments; everything else is dropped.
std::vector<std::string> Tokens(const std::string& code) {
    // Blanks vanish, so `engine :: detail` and `engine::detail` give the same tokens. Other
    // characters become tokens of one character each, which keeps names on either side of a
    // bracket or operator from looking adjacent.
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < code.size();) {
        // The cast matters: isalpha and its relatives are undefined for negative values, which a
        // plain char can hold for bytes above 127, as in UTF-8 text.
        const auto c = static_cast<unsigned char>(code[i]);
        if (std::isalpha(c) || c == '_') {
            std::size_t j = i;
            while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
            tokens.push_back(code.substr(i, j - i));
            i = j;
        } else if (code.compare(i, 2, "::") == 0) {
            tokens.emplace_back("::");
            i += 2;
        } else {
            if (!std::isspace(c)) tokens.emplace_back(1, code[i]);
            ++i;
        }
    }
    return tokens;
}

// Whether the code names engine::detail: qualified, or unqualified where the file has no detail
// namespace of its own (game code is written with engine's names in scope).
bool UsesEngineDetail(const std::string& code) {
    // Expects text that WithoutComments has been through, because tokens are compared without
    // regard to where they stood. `engine::detail::FrameNow` becomes engine, ::, detail, ::,
    // FrameNow, and the match is made at the middle name.
    const auto t = Tokens(code);
    // Settled in a pass of its own before any use is judged, so it does not matter whether the
    // file opens its detail namespace above or below the first use.
    bool ownDetail = false;
    for (std::size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i] == "namespace" && t[i + 1] == "detail") ownDetail = true;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        // Whole tokens are compared, so the `__detail` in `std::__detail::` is a different name
        // and does not match.
        if (t[i] != "detail" || t[i + 1] != "::") continue;
        const bool qualified = i >= 1 && t[i - 1] == "::";
        // A qualified name is a fault only directly behind engine; `other::detail::x` passes. The
        // index tests keep the look back of one or two tokens inside the list.
        if (qualified && i >= 2 && t[i - 2] == "engine") return true;
        if (!qualified && !ownDetail) return true;
    }
    return false;
}

// The folder an include names ("menus/menu.h" -> "menus"); empty for one without a folder.
std::string FolderOf(const std::string& header) {
    const auto slash = header.find('/');
    // Only the first part counts: "content/scenes/level_pieces.h" gives "content".
    return slash == std::string::npos ? std::string() : header.substr(0, slash);
}

// What a file of game code does that game code must not; one line per fault, "line N: ...".
std::vector<std::string> GameFileFaults(const std::string& text) {
    std::vector<std::string> faults;
    // The scan needs the raw text. WithoutComments blanks the insides of quotes, and with them the
    // name in `#include "runtime/world.h"`.
    for (const Include& inc : IncludesOf(text)) {
        const std::string where = "line " + std::to_string(inc.line) + ": ";
        // Angled headers are judged by the list alone, so <cstdint> passes while <unistd.h> and
        // <sqlite3.h> are faults. The folder rule below is for quoted includes.
        if (inc.angled) {
            if (!kStandardHeaders.count(inc.header))
                faults.push_back(where + "<" + inc.header + "> is not a standard library header");
            continue;
        }
        const std::string folder = FolderOf(inc.header);
        // A quoted header without a folder has an empty folder name and is refused, so game files
        // must name even their neighbours with the folder in front.
        const bool allowed = folder == "platform" || folder == "content" ||
                             std::find(kGameFolders.begin(), kGameFolders.end(), folder) != kGameFolders.end();
        if (!allowed) faults.push_back(where + "\"" + inc.header + "\" is outside platform/ and the game");
    }
    // This verdict is on the file as a whole: it adds one fault without a line number, however
    // many uses there are.
    if (UsesEngineDetail(WithoutComments(text))) faults.push_back("uses engine::detail");
    return faults;
}

using Graph = std::map<std::string, std::map<std::string, int>>;  // folder -> folder -> includes

// Every cycle's folders, each cycle once ("menus -> progress -> menus").
std::vector<std::string> Cycles(const Graph& graph) {
    // A depth-first walk. An edge to a folder that is still on the current path closes a loop, and
    // the loop is the stretch of the path from that folder to its end.
    std::vector<std::string> found;
    std::set<std::string> reported;
    std::vector<std::string> path;
    // `onPath` holds the same folders as `path` for quick lookup. `done` holds those whose edges
    // have all been followed, so each folder is walked once and the search ends even when there
    // are loops.
    std::set<std::string> onPath, done;
    // The walk calls itself, and a lambda held in a plain `auto` variable cannot name itself in
    // its own body; std::function with capture by reference can.
    std::function<void(const std::string&)> visit = [&](const std::string& at) {
        path.push_back(at);
        onPath.insert(at);
        // A folder that is included but includes no other has no entry of its own, such as
        // progress in level -> menus -> progress.
        if (auto it = graph.find(at); it != graph.end()) {
            for (const auto& [to, count] : it->second) {
                if (onPath.count(to)) {
                    // Folders that only lead into the loop are cut off here: with the path a, b, c
                    // and an edge from c to b, the report is "b -> c -> b".
                    auto start = std::find(path.begin(), path.end(), to);
                    std::vector<std::string> loop(start, path.end());
                    std::vector<std::string> key = loop;
                    // Sorting makes the key independent of where the loop was entered, so the same
                    // folders met from another start are not reported again. The unsorted `loop`
                    // is kept for the message, where the order matters.
                    std::sort(key.begin(), key.end());
                    std::string keyText;
                    for (const auto& k : key) keyText += k + ",";
                    if (reported.insert(keyText).second) {
                        std::string text;
                        for (const auto& f : loop) text += f + " -> ";
                        found.push_back(text + to);
                    }
                } else if (!done.count(to)) {
                    visit(to);
                }
            }
        }
        // Undoes the two insertions above on the way out. A folder left in `onPath` would make a
        // later edge to it look like a loop when two branches merely share it.
        onPath.erase(at);
        path.pop_back();
        done.insert(at);
    };
    // One start may not reach the whole graph, so each folder not yet walked gets its turn. The
    // map hands them out in name order, which makes the reports the same from run to run.
    for (const auto& [from, edges] : graph)
        if (!done.count(from)) visit(from);
    return found;
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened gives an empty text, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsSource(const fs::path& p) {
    // The extension includes its dot and is compared exactly, so other kinds of file in the
    // folders are left out.
    const auto ext = p.extension();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp";
}

std::vector<fs::path> SourcesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    // A recursive iterator throws on a folder that does not exist; an empty list lets the callers
    // go on and judge by how much they found.
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    // Directory iteration has no fixed order, so the list is sorted to keep failure messages in
    // the same order on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// The folder a file of the tree belongs to: src/<folder>, or the top-level folder otherwise.
std::string OwnerOf(const fs::path& file) {
    // Works on the path below the root: src/menus/menu.cpp belongs to menus and
    // content/scenes/level_kit.h to content. These are the names FolderOf takes from an include,
    // so the two can be compared.
    const fs::path rel = fs::relative(file, kRoot);
    auto part = rel.begin();
    if (*part == "src") ++part;
    return part->string();
}

// ---------------------------------------------------------------- the checks themselves

TEST(IncludeRules, GameFileFaultsFlagsWhatGameCodeMustNotReach) {
    // A snippet of game code and whether GameFileFaults should find anything wrong in it. The
    // table pairs near misses, such as a file's own detail namespace against engine's.
    struct Case {
        const char* text;
        bool faulty;
    };
    const Case cases[] = {
        {"#include \"platform/object.h\"\n", false},
        {"#include \"menus/menu.h\"\n#include \"content/scenes/level_pieces.h\"\n", false},
        {"#include <vector>\n#include <cstdint>\n", false},
        {"#include \"runtime/world.h\"\n", true},
        {"#  include \"sandbox/profile.h\"\n", true},
        {"#include \"app/cli.h\"\n", true},
        {"#include <nlohmann/json.hpp>\n", true},
        {"#include <btBulletDynamicsCommon.h>\n", true},
        {"#include <sqlite3.h>\n", true},
        {"#include <unistd.h>\n", true},
        {"int x = engine::detail::FrameNow();\n", true},
        {"using namespace engine;\nint x = detail::FrameNow();\n", true},
        {"namespace detail { int y; }\nint x = detail::y;\n", false},
        {"auto f = std::__detail::_S_invalid_state_id;\n", false},
        {"using engine :: detail :: FrameNow;\n", true},
        {"// engine::detail is off limits\nconst char* s = \"engine::detail\";\n", false},
        {"/* #include \"runtime/world.h\" was here */\n", false},
    };
    // Only whether there are faults is compared; the snippet is printed when the answer is wrong.
    for (const Case& c : cases) EXPECT_EQ(!GameFileFaults(c.text).empty(), c.faulty) << c.text;
    const auto faults = GameFileFaults("#include <vector>\n\n#include \"runtime/world.h\"\n");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("line 3:", 0), 0u) << faults[0];
}

TEST(IncludeRules, CyclesFindsDirectAndLongerLoops) {
    // A plain chain, level -> menus -> progress, must give no report even though menus is reached
    // twice, once as a start and once as a target.
    EXPECT_TRUE(Cycles({{"menus", {{"progress", 2}}}, {"level", {{"menus", 1}}}}).empty());
    const auto direct = Cycles({{"menus", {{"progress", 2}}}, {"progress", {{"menus", 1}}}});
    ASSERT_EQ(direct.size(), 1u);
    // The loop could be written from either folder; it begins at menus because the map starts
    // there.
    EXPECT_EQ(direct[0], "menus -> progress -> menus");
    const auto longer = Cycles({{"a", {{"b", 1}}}, {"b", {{"c", 1}}}, {"c", {{"a", 1}}}});
    ASSERT_EQ(longer.size(), 1u);
    EXPECT_EQ(longer[0], "a -> b -> c -> a");
}

// ---------------------------------------------------------------- the tree

TEST(IncludeRules, GameCodeReachesTheEngineOnlyThroughPlatform) {
    std::vector<fs::path> dirs;
    for (const auto& folder : kGameFolders) dirs.push_back(kRoot / "src" / folder);
    // The scenes are held to the same rule as the game folders, so they too may not reach the
    // engine except through platform/.
    dirs.push_back(kRoot / "content");
    // Counts the files looked at. Without the minimum at the end, a wrong root would find no
    // files, hence no faults, and the test would pass.
    std::size_t checked = 0;
    for (const auto& dir : dirs) {
        for (const auto& file : SourcesUnder(dir)) {
            ++checked;
            // ADD_FAILURE does not end the test, so one run lists the faults of all files.
            for (const auto& fault : GameFileFaults(ReadFile(file)))
                ADD_FAILURE() << fs::relative(file, kRoot).string() << ": " << fault;
        }
    }
    EXPECT_GT(checked, 50u) << "the game folders were not found under " << kRoot;
}

TEST(IncludeRules, NoIncludeCyclesBetweenFolders) {
    Graph graph;
    std::vector<fs::path> files;
    // The app folder is outside the game rule, but it takes part here because a loop through it
    // counts as well.
    for (const char* top : {"src", "content", "app"})
        for (auto& f : SourcesUnder(kRoot / top)) files.push_back(f);
    for (const auto& file : files) {
        const std::string from = OwnerOf(file);
        for (const Include& inc : IncludesOf(ReadFile(file))) {
            // Angled includes get an empty name and so drop out below, as do quoted ones without a
            // folder.
            const std::string to = inc.angled ? std::string() : FolderOf(inc.header);
            // Includes within a folder are no edge, or each folder would form a loop with itself.
            // A missing entry starts at zero: two such includes from menus to progress leave
            // graph["menus"]["progress"] at 2.
            if (!to.empty() && to != from) ++graph[from][to];
        }
    }
    // An empty graph has no cycles, so this stops the test from passing when the sources were not
    // found.
    ASSERT_FALSE(graph.empty());
    for (const auto& cycle : Cycles(graph)) ADD_FAILURE() << "include cycle: " << cycle;
}

}  // namespace
