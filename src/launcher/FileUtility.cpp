/*
 * Gives the launcher and the scripts thin wrappers over the engine's file, MD5, clipboard, device
 * and clock services. A file helper that fails usually ends the matter here: it logs the cause and
 * returns false or an empty string. GetFileMD5 differs by handing the cause to its caller. The
 * class keeps no state of its own; the stored integers live in the SavoraManager reached through
 * GameFacade.
 */
#include "launcher/FileUtility.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/DeviceInfo.h"
#include "core/GameFacade.h"
#include "core/SavoraManager.h"
#include "engine/core/Clock.h"
#include "engine/core/ContractError.h"
#include "engine/core/Log.h"
#include "engine/core/SystemServices.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "core/DeviceFolders.h"

namespace mv {

namespace fs = std::filesystem;

namespace {


}  // namespace

bool FileUtility::CreateDirectory(const std::string& dir_path) {
    std::string why;
    if (Files::CreateDirectories(dir_path, &why)) return true;
    LogError("CreateDirectory " + dir_path + " failed: " + why);
    return false;
}

bool FileUtility::IsDirectoryExist(const std::string& dir_path) { return Files::IsDirectory(dir_path); }

bool FileUtility::DeleteFile(const std::string& dir_path) {
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow links, so a link to a folder
    // passes the folder check below and goes on to Files::Remove.
    auto st = fs::symlink_status(dir_path, ec);
    if (ec || st.type() == fs::file_type::not_found) return true;
    if (st.type() == fs::file_type::directory) {
        LogError("DeleteFile " + dir_path + " failed: it is a folder");
        return false;
    }
    std::string why;
    if (Files::Remove(dir_path, &why)) return true;
    LogError("DeleteFile " + dir_path + " failed: " + why);
    return false;
}

bool FileUtility::IsFileExist(const std::string& path) { return Files::IsFile(path); }

void FileUtility::CopyWord(const std::string& str) { SystemServices::SetClipboard(str); }

std::string FileUtility::Clipboard() { return SystemServices::GetClipboard(); }

std::string FileUtility::GetJsonFiles(const std::string& dir_path) {
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code forms report through ec instead of throwing. A folder that cannot be opened
    // or a failed step ends the loop, and the check after it discards the names gathered so far.
    for (fs::directory_iterator it(dir_path, ec), end; !ec && it != end; it.increment(ec)) {
        // Each entry has its own code, so one whose type cannot be read is skipped without ending
        // the walk.
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        std::string name = it->path().filename().string();
        // The name must be longer than the suffix, so a file called just ".json" is left out. The
        // match is case-sensitive, so "A.JSON" is left out too.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(std::move(name));
    }
    if (ec) {
        LogError("GetJsonFiles " + dir_path + " failed: " + ec.message());
        return {};
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    // For the folder "cfg" holding b.json and a.json the result is "cfg/a.json cfg/b.json". A
    // caller that splits it at the spaces needs paths without spaces in them.
    std::string prefix = dir_path;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ' ';
        out += prefix + n;
    }
    return out;
}

std::string FileUtility::StreamingPath() {
    const std::string data = DeviceFolders::DataPath();
    switch (DeviceFolders::Platform()) {
        case RuntimePlatform::Android: return "jar:file://" + data + "!/assets/";
        case RuntimePlatform::IPhone: return data + "/Raw/";
        default: return data + "/StreamingAssets/";
    }
}

bool FileUtility::SetFileContent(const std::string& file_path, const std::string& content) {
    std::string why;
    if (Files::WriteAtomic(file_path, content, &why)) return true;
    LogError("SetFileContent " + file_path + " failed: " + why);
    return false;
}

// An empty file also reads as "", so only the log tells it from a failed read.
std::string FileUtility::GetFileContent(const std::string& file_path) {
    std::string why;
    if (auto text = Files::ReadText(file_path, &why)) return *text;
    LogError("GetFileContent " + file_path + " failed: " + why);
    return {};
}

std::string FileUtility::GetDeviceID() { return DeviceInfo::UniqueIdentifier(); }

std::string FileUtility::GetDviceInfo() { return DeviceInfo::Model(); }

// Unix time in milliseconds, not seconds.
int64_t FileUtility::GetCurrentTimeStamp() { return Clock::Get()->UnixMillis(); }

std::string FileUtility::BuildFileMd5(const std::string& filePath) {
    std::string why;
    if (auto d = Md5::OfFile(filePath, &why)) return *d;
    LogError("BuildFileMd5 fail, error:" + why);
    return {};
}

// `error` may be null, and it is left untouched on success.
std::optional<std::string> FileUtility::GetFileMD5(const std::string& file_path, std::string* error) {
    std::string why;
    if (auto d = Md5::OfFile(file_path, &why)) return d;
    if (error) *error = "md5file() fail, error:" + why;
    return std::nullopt;
}

bool FileUtility::Is64bit() { return DeviceFolders::Is64Bit(); }


namespace {
// Null while there is no facade or it has no player manager, so both callers below check it.
SavoraManager* Player() {
    GameFacade* facade = GameFacade::Instance();
    return facade ? facade->GetPlayerManager() : nullptr;
}
}  // namespace

void FileUtility::SetSavoraValue(const std::string& key, int value) {
    if (SavoraManager* p = Player()) {
        p->SetIntKey(key, value);
        return;
    }
    LogWarning("SetSavoraValue " + key + "=" + std::to_string(value) + " dropped: no player settings manager");
}

// Unlike the setter, which warns about a dropped value, this falls back to 0 without a log line,
// so a missing manager looks like a missing key.
int FileUtility::GetSavoraValue(const std::string& key) {
    SavoraManager* p = Player();
    return p ? p->GetIntByKey(key, 0) : 0;
}

void FileUtility::Declare(TypeBuilder<FileUtility>& t) {
    // The lambdas for CreateDirectory, DeleteFile and SetFileContent drop the success flag, so
    // scripts see a failure only in the log. Clipboard is not registered: scripts can copy text
    // through this class but not read it back.
    t.Module("Mistvale")
        .Static("CreateDirectory", [](std::string p) { CreateDirectory(p); })
        .Static("IsDirectoryExist", [](std::string p) { return IsDirectoryExist(p); })
        .Static("DeleteFile", [](std::string p) { DeleteFile(p); })
        .Static("IsFileExist", [](std::string p) { return IsFileExist(p); })
        .Static("CopyWord", [](std::string s) { CopyWord(s); })
        .Static("GetJsonFiles", [](std::string p) { return GetJsonFiles(p); })
        .Static("StreamingPath", &FileUtility::StreamingPath)
        .Static("SetFileContent", [](std::string p, std::string c) { SetFileContent(p, c); })
        .Static("GetFileContent", [](std::string p) { return GetFileContent(p); })
        .Static("GetDeviceID", &FileUtility::GetDeviceID)
        .Static("GetDviceInfo", &FileUtility::GetDviceInfo)
        .Static("GetCurrentTimeStamp", &FileUtility::GetCurrentTimeStamp)
        .Static("SetSavoraValue", [](std::string k, int v) { SetSavoraValue(k, v); })
        .Static("GetSavoraValue", [](std::string k) { return GetSavoraValue(k); })
        .Static("BuildFileMd5", [](std::string p) { return BuildFileMd5(p); })
        .Static("GetFileMD5",
                [](std::string p) {
                    std::string why;
                    auto d = GetFileMD5(p, &why);
                    if (!d) throw ContractError(why);  // scripts match on its text
                    return *d;
                })
        .Static("Is64bit", &FileUtility::Is64bit);
}

}  // namespace mv
