#include "launcher/FileUtility.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/GameFacade.h"
#include "core/SavoraManager.h"
#include "engine/core/Clock.h"
#include "engine/core/ContractError.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Md5.h"
#include "core/DeviceFolders.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

std::mutex& ClipboardMutex() {
    static std::mutex m;
    return m;
}
std::string& ClipboardText() {
    static std::string s;
    return s;
}

std::string Trimmed(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string FirstReadable(std::initializer_list<const char*> paths) {
    for (const char* p : paths) {
        if (auto text = Files::ReadText(p)) {
            std::string t = Trimmed(*text);
            if (!t.empty()) return t;
        }
    }
    return {};
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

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

void FileUtility::CopyWord(const std::string& str) {
    {
        std::lock_guard lock(ClipboardMutex());
        ClipboardText() = str;
    }
    LogInfo("CopyWord: " + str);
}

std::string FileUtility::Clipboard() {
    std::lock_guard lock(ClipboardMutex());
    return ClipboardText();
}

std::string FileUtility::GetJsonFiles(const std::string& dir_path) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir_path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        std::string name = it->path().filename().string();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(std::move(name));
    }
    if (ec) {
        LogError("GetJsonFiles " + dir_path + " failed: " + ec.message());
        return {};
    }
    std::sort(names.begin(), names.end());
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

std::string FileUtility::GetFileContent(const std::string& file_path) {
    std::string why;
    if (auto text = Files::ReadText(file_path, &why)) return *text;
    LogError("GetFileContent " + file_path + " failed: " + why);
    return {};
}

std::string FileUtility::GetDeviceID() {
    // The machine id is the host's own secret; scripts and servers get an
    // app-specific id derived from it (HMAC-SHA256 keyed by it), stable per host.
    std::string machine = FirstReadable({"/etc/machine-id", "/var/lib/dbus/machine-id"});
    if (machine.empty()) machine = HostName();
    if (machine.empty()) return "unknown";
    static const char kAppId[] = "mistvale-device-id";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    HMAC(EVP_sha256(), machine.data(), static_cast<int>(machine.size()),
         reinterpret_cast<const unsigned char*>(kAppId), sizeof kAppId - 1, mac, &len);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 16 && i < len; ++i) {
        out += digits[mac[i] >> 4];
        out += digits[mac[i] & 0xf];
    }
    return out;
}

std::string FileUtility::GetDviceInfo() {
    std::string model = FirstReadable({"/sys/devices/virtual/dmi/id/product_name", "/sys/firmware/devicetree/base/model"});
    // Device-tree strings end with a NUL.
    model.erase(std::find(model.begin(), model.end(), '\0'), model.end());
    if (!model.empty()) return model;
    std::string host = HostName();
    return host.empty() ? "unknown" : host;
}

int64_t FileUtility::GetCurrentTimeStamp() { return Clock::Get()->UnixMillis(); }

std::string FileUtility::BuildFileMd5(const std::string& filePath) {
    std::string why;
    if (auto d = Md5::OfFile(filePath, &why)) return *d;
    LogError("BuildFileMd5 fail, error:" + why);
    return {};
}

std::optional<std::string> FileUtility::GetFileMD5(const std::string& file_path, std::string* error) {
    std::string why;
    if (auto d = Md5::OfFile(file_path, &why)) return d;
    if (error) *error = "md5file() fail, error:" + why;
    return std::nullopt;
}

bool FileUtility::Is64bit() { return DeviceFolders::Is64Bit(); }


namespace {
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

int FileUtility::GetSavoraValue(const std::string& key) {
    SavoraManager* p = Player();
    return p ? p->GetIntByKey(key, 0) : 0;
}

void FileUtility::Declare(TypeBuilder<FileUtility>& t) {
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
