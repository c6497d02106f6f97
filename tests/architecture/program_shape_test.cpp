// What the built programs link. The executables start without an HTTP library and what it brings
// (TLS, compression): the program serves on its own small server (app/http_server.h).
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ElfFacts {
    std::vector<std::string> needed;   // DT_NEEDED, in order
    std::vector<std::string> defined;  // names of the symbols it defines (symbol table and dynamic)
};

// A little-endian 64-bit ELF file's facts, read from its sections (only those, since a sanitized
// program is some 200 MB); nothing for anything else. Symbols only when `symbols`.
std::optional<ElfFacts> ReadElf(const std::string& path, bool symbols) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    // `count` bytes at `at`, or nothing when they are not all in the file.
    auto read = [&](std::uint64_t at, std::uint64_t count) -> std::optional<std::string> {
        if (!in || at > size || count > size - at) return std::nullopt;
        std::string bytes(count, '\0');
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(bytes.data(), static_cast<std::streamsize>(count))) return std::nullopt;
        return bytes;
    };
    Elf64_Ehdr header;
    const auto head = read(0, sizeof header);
    if (!head) return std::nullopt;
    std::memcpy(&header, head->data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;
    const auto table = read(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
    if (!table) return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), table->data(), table->size());
    // A section's entries and the string table it links to.
    auto contents = [&](const Elf64_Shdr& s) -> std::optional<std::pair<std::string, std::string>> {
        if (s.sh_link >= sections.size()) return std::nullopt;
        auto entries = read(s.sh_offset, s.sh_size);
        auto strings = read(sections[s.sh_link].sh_offset, sections[s.sh_link].sh_size);
        if (!entries || !strings) return std::nullopt;
        return std::pair{std::move(*entries), std::move(*strings)};
    };
    auto text = [](const std::string& strings, std::uint64_t at) {
        return at < strings.size() ? std::string(strings.c_str() + at) : std::string();
    };
    ElfFacts facts;
    for (const Elf64_Shdr& s : sections) {
        const bool dynamic = s.sh_type == SHT_DYNAMIC;
        if (!dynamic && !(symbols && (s.sh_type == SHT_SYMTAB || s.sh_type == SHT_DYNSYM))) continue;
        const auto parts = contents(s);
        if (!parts) return std::nullopt;
        const auto& [entries, strings] = *parts;
        if (dynamic) {
            for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= entries.size(); at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                std::memcpy(&entry, entries.data() + at, sizeof entry);
                if (entry.d_tag == DT_NULL) break;
                if (entry.d_tag == DT_NEEDED) facts.needed.push_back(text(strings, entry.d_un.d_val));
            }
        } else {
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= entries.size(); at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, entries.data() + at, sizeof symbol);
                if (symbol.st_shndx != SHN_UNDEF && symbol.st_name != 0) facts.defined.push_back(text(strings, symbol.st_name));
            }
        }
    }
    return facts;
}

// The libraries that come with cpp-httplib as Debian builds it.
const char* const kServerLibraries[] = {"libcpp-httplib", "libssl", "libcrypto", "libz.", "libbrotli"};

std::vector<std::string> ServerLibrariesIn(const std::vector<std::string>& needed) {
    std::vector<std::string> found;
    for (const std::string& library : needed)
        for (const char* prefix : kServerLibraries)
            if (library.rfind(prefix, 0) == 0) found.push_back(library);
    return found;
}

TEST(ProgramShape, TheProgramsStartWithoutTheHttpLibrary) {
    for (const char* program : {STUNTLINE_PROGRAM, STUNTLINE_VIEWER}) {
        const auto facts = ReadElf(program, true);
        ASSERT_TRUE(facts) << program << " is not a readable ELF file";
        EXPECT_FALSE(facts->needed.empty()) << program;
        for (const std::string& library : ServerLibrariesIn(facts->needed)) ADD_FAILURE() << program << " links " << library;
        // Nor is the header-only form of the library compiled in. `main` shows the symbols were read.
        EXPECT_NE(std::find(facts->defined.begin(), facts->defined.end(), "main"), facts->defined.end()) << program;
        for (const std::string& symbol : facts->defined)
            if (symbol.rfind("_ZN7httplib", 0) == 0) {
                ADD_FAILURE() << program << " defines " << symbol;
                break;
            }
    }
}

}  // namespace
