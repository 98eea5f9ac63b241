#pragma once
// The distribution channels as the channel SDK reports them: each code's shown
// name and, where there is one, the store app's package and the link to the
// app's store page (store ids and the iOS bundle id are deployment settings).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

enum class CHANNEL_MARKET : int32_t {
    KORVA = 994,
    XIAOMI = 15,
    OPPO = 23,
    VIVO = 17,
    C4399 = 27,
    BILIBILI = 114,
    YSDK = 32,
    LENOVO = 29,
    UC9U = 9,
    HUAWEI = 24,
    IOS = 995,
    KORVA4 = 1286,
};

class ChannelInfo {
public:
    MV_CLASS(ChannelInfo, void)

    static std::shared_ptr<ChannelInfo> Instance();

    // Empty for a code without one.
    std::string GetChannelShowName(int32_t channel_code) const;
    std::optional<std::string> MarketURL(int32_t channel_code) const;
    std::optional<std::string> GetMarketPack(int32_t channel_code) const;

    std::map<int32_t, std::string> _CHANNEL_DESCRIPTION;
    std::map<int32_t, std::string> _PACK_NAME;

    ChannelInfo();
};

// Links, installed apps and the clipboard, for the scripts.
class ExternalLinkUtility {
public:
    MV_CLASS(ExternalLinkUtility, void)

    // There is no package manager to ask on this machine: every app counts as
    // installed, as on platforms without one.
    static bool CheckChannelInstalled(const std::string& identity);
    static bool CheckTapInstalled() { return CheckChannelInstalled("com.taptap"); }
    static void OpenUrl(const std::string& url);
    static bool IsFileDownload(const std::string&) { return true; }
    static void Copy(const std::string& text);
};

// The version, the channel and the crash reporter's account, for the scripts.
class AppUtility {
public:
    MV_CLASS(AppUtility, void)

    static std::string GetVersion();
    static int GetVersionCode();
    static void SetCrashlogAccount(const std::string& account);
    static std::string GetGameChannelName();
    static std::string GetGameChannelVersion();
    static int GetGameChannelType();
    static std::string GetConfigValue(const std::string& key);
    static bool IsIosPlatform();
    static void BeginSample(const std::string&) {}
    static void EndSample() {}
};

}  // namespace mv
