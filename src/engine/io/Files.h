#pragma once
// Small file helpers over std::filesystem and POSIX. Nothing here throws: failures
// come back as false / std::nullopt, with the reason in `error` when one is passed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

class Files {
public:
    // The whole file as bytes.
    static std::optional<std::string> ReadAll(const std::string& path, std::string* error = nullptr);
    // The whole file as UTF-8 text; a leading byte-order mark is dropped.
    static std::optional<std::string> ReadText(const std::string& path, std::string* error = nullptr);

    // Replaces `path` with `data` so that a reader (or a crash) sees either the old
    // file or the complete new one: a temporary file in the same folder is written,
    // flushed to disk and renamed over the target, then the folder is synced.
    // The folder must exist.
    static bool WriteAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

    // Creates the folder and any missing parents; true when it exists afterwards.
    static bool CreateDirectories(const std::string& path, std::string* error = nullptr);

    static bool Exists(const std::string& path);       // anything at the path (symlinks followed)
    static bool IsDirectory(const std::string& path);
    static bool IsFile(const std::string& path);       // a regular file

    // Removes a file or an empty folder. A missing path is not an error.
    static bool Remove(const std::string& path, std::string* error = nullptr);
    // Removes a file or a whole tree (symlinks are removed, never followed).
    // A missing path is not an error.
    static bool RemoveAll(const std::string& path, std::string* error = nullptr);

    static std::optional<uint64_t> FileSize(const std::string& path);

    // Every regular file under `dir`, recursively, as paths relative to `dir` with
    // "/" separators, sorted bytewise. Symlinked folders are not descended into.
    static std::vector<std::string> ListFiles(const std::string& dir, std::string* error = nullptr);
};

}  // namespace mv
