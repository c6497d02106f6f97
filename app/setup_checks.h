#pragma once
// What the program checks before it plays, so a bad folder, file or address is one clear error
// at the start and not a silent failure later.
#include <optional>
#include <string>

namespace app {

// The data folder: created when missing; it must be a folder the program can write in. The
// reason (naming the real cause, e.g. "Permission denied") when it is not.
std::optional<std::string> DataFolderProblem(const std::string& path);

// A file given on the command line (a script, a profile): the reason when it cannot be read as
// a file ("no such file", "is a folder, not a file", ...).
std::optional<std::string> InputFileProblem(const std::string& path);

// A server address as the settings take it: http:// or https://, a host, an optional port from 1
// to 65535 and an optional path. The reason when it is not one.
std::optional<std::string> ServerAddressProblem(const std::string& url);

// Whether something listens at the address's host and port: the reason (e.g. "Connection
// refused") when nothing answers within `timeoutSeconds`.
std::optional<std::string> ServerUnreachable(const std::string& url, double timeoutSeconds = 1.0);

}  // namespace app
