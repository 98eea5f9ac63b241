#pragma once
// The small file and device helpers the launcher and the scripts use.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

class FileUtility {
public:
    MV_CLASS(FileUtility, void)

    static bool CreateDirectory(const std::string& dir_path);
    static bool IsDirectoryExist(const std::string& dir_path);
    // Deletes a file; a missing one is not an error. Folders are left alone.
    static bool DeleteFile(const std::string& dir_path);
    static bool IsFileExist(const std::string& path);
    // The system clipboard through the window backend, else one kept in memory;
    // the log says that text was copied, never what.
    static void CopyWord(const std::string& str);
    static std::string Clipboard();
    // Full paths of the "*.json" files directly in the folder, sorted, joined by " ".
    static std::string GetJsonFiles(const std::string& dir_path);
    static std::string StreamingPath();
    // Writes the text as the whole file (replacing it atomically); the folder must exist.
    static bool SetFileContent(const std::string& file_path, const std::string& content);
    // The whole file as text ("" and an error logged when it cannot be read).
    static std::string GetFileContent(const std::string& file_path);
    static std::string GetDeviceID();
    static std::string GetDviceInfo();
    static int64_t GetCurrentTimeStamp();
    // An integer in the player's stored settings; a missing key reads as 0.
    static void SetSavoraValue(const std::string& key, int value);
    static int GetSavoraValue(const std::string& key);
    // The file's MD5 as 32 lower-case hex digits; "" (error logged) on any failure.
    static std::string BuildFileMd5(const std::string& filePath);
    // The same digest; on failure nullopt and `error` = "md5file() fail, error:" +
    // cause (scripts get that text raised as an error).
    static std::optional<std::string> GetFileMD5(const std::string& file_path, std::string* error = nullptr);
    static bool Is64bit();
};

}  // namespace mv
