#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/log.h"

namespace engine {
namespace fs = std::filesystem;

bool File::Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<Bytes> File::ReadAllBytes(const std::string& path) {
    // A folder opens as a stream but throws on the first read.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    try {
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

namespace {
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// The rest of an open regular file (`st` is its fstat), at most `maxBytes`.
std::optional<Bytes> ReadOpened(int fd, const struct stat& st, std::size_t maxBytes, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Bytes> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto tooLong = [&] { return fail("the file is longer than " + std::to_string(maxBytes) + " bytes"); };
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLong();
    // The size is only a hint (the file may grow meanwhile): read until the end, but never past
    // one byte more than allowed.
    Bytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > maxBytes) return tooLong();
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::string("the file could not be read (") + std::strerror(errno) + ")");
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > maxBytes) return tooLong();
    bytes.resize(done);
    return bytes;
}
}  // namespace

std::optional<Bytes> File::ReadAllBytes(const std::string& path, std::size_t maxBytes, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Bytes> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::string("the file could not be opened (") + std::strerror(errno) + ")");
    const FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::string("the file could not be read (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) return fail("the path is not a regular file");
    return ReadOpened(fd, st, maxBytes, error);
}

std::optional<std::string> File::ReadAllText(const std::string& path) {
    auto bytes = ReadAllBytes(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

namespace {
// The files this process wrote and flushed, by path: a file that is still the one made then
// (same device and inode) and holds the bytes asked for needs no new write, since the blocks on
// the disk are the flushed ones (unless another program wrote into the file meanwhile). A game
// saving an unchanged record does not pay for a flush to disk each time.
struct FlushedFile {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};  // the inode's change time: a file made later in the same place differs here
};
std::mutex& FlushedMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, FlushedFile>& Flushed() {
    static std::map<std::string, FlushedFile> files;
    return files;
}
// Small files only are compared: a larger one is cheaper to write again than to read back.
constexpr std::size_t kComparedBytes = 64 * 1024;

bool HoldsAlready(const std::string& path, const Bytes& bytes) {
    if (bytes.size() > kComparedBytes) return false;
    FlushedFile flushed;
    {
        std::lock_guard lock(FlushedMutex());
        auto it = Flushed().find(path);
        if (it == Flushed().end()) return false;
        flushed = it->second;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != flushed.device || st.st_ino != flushed.inode ||
        st.st_ctim.tv_sec != flushed.changed.tv_sec || st.st_ctim.tv_nsec != flushed.changed.tv_nsec)
        return false;
    const auto held = ReadOpened(fd, st, bytes.size(), nullptr);
    return held && *held == bytes;
}

void RememberFlushed(const std::string& path) {
    struct stat st {};
    std::lock_guard lock(FlushedMutex());
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) Flushed()[path] = {st.st_dev, st.st_ino, st.st_ctim};
    else Flushed().erase(path);
}

void ForgetFlushed(const std::string& path) {
    std::lock_guard lock(FlushedMutex());
    Flushed().erase(path);
}
}  // namespace

bool File::WriteAllBytes(const std::string& path, const Bytes& bytes) {
    if (HoldsAlready(path, bytes)) return true;
    ForgetFlushed(path);
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Debug::LogError("Could not write " + path + ": " + std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Debug::LogError("Could not write " + path + ": " + std::strerror(errno));
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Debug::LogError("Could not write " + path + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Debug::LogError("Could not replace " + path + ": " + std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    if (bytes.size() <= kComparedBytes) RememberFlushed(path);
    return true;
}

bool File::WriteAllText(const std::string& path, const std::string& text) {
    return WriteAllBytes(path, Bytes(text.begin(), text.end()));
}

bool File::Delete(const std::string& path) {
    std::error_code ec;
    return fs::remove(path, ec);
}

std::vector<std::string> File::FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool File::Move(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        Debug::LogError("Could not move " + from + " to " + to + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace engine
