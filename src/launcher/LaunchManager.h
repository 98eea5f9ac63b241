#pragma once
// The launch manager. On a device build (LoadFromBundle) it runs the launch
// pipeline as frame-stepped tasks: the launcher scene, the consents, the channel
// SDK's initialisation, the versions, the hot update of bundles and scripts, and
// the hand-over to the bundle manager and the Lua host. Otherwise it starts the
// Lua host at once. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/ManagerRoles.h"
#include "engine/core/Component.h"
#include "launcher/HotFixDownloader.h"
#include "launcher/UpdateAbstract.h"
#include "launcher/Version.h"

namespace mv {

class LauncherWindow;
class InitPrivacyWindow;
class InitUserAgreeWindow;

class LaunchManager : public Component, public ILauncher {
public:
    MV_CLASS(LaunchManager, Component)

    // A file read's result.
    struct Content {
        std::optional<std::string> text;
        bool success = false;
    };

    // The version typed into the launcher's console field; unset until typed.
    static inline std::optional<std::string> tmp_version;

    void Awake() override;
    void OnApplicationQuit() override;

    void Launch() override;
    // The launch again, from the scene load, with a new Version.
    void Retry();
    void SDKInited() override { isSDKInited = true; }
    void CheckUserAgree(bool result) {
        if (result) IsUserAgree = true;
    }
    void CheckPrivacyAgree(bool result) override {
        if (result) IsPrivacyAgree = true;
    }
    // Opens the store page of the current channel, when it has one.
    void HardUpdate();
    void InitCrashlog();
    // Destroys the launcher window.
    void Dispose();

    // The versions of the current launch attempt; null before the first.
    const Version* GetVersion() const { return _ver.get(); }
    std::string URLHead() const;
    // "file://" + the script folder's copy when it exists, else the built-in one.
    std::string GetLuaPath(const std::string& relative_path) const;
    // "file://" + the persistent copy when it exists, else the streaming folder's.
    std::string GetAlternativePath(const std::string& file_name) const;
    void PrepareFolders() const;
    void DeleteLegacyFiles() const;
    void DeletePersistentLegacy() const;
    bool PersistentEmpty() const;

    Task LaunchProcess();
    Task CheckUser();
    Task CheckPrivacy();
    // Sets `failed` when the minimum version could not be had.
    Task NeedHardUpdate(std::shared_ptr<bool> failed);
    Task NORMAL_HOT_FIX();
    Task GetLocalFileContent(std::string file_path, std::shared_ptr<Content> content);
    Task GetRemoteFile(std::string url_path, std::shared_ptr<Content> content);
    // The bundle manager's route table and manifest, then the Lua host; the window goes.
    Task StartTheGame();

    bool isSDKInited = false;
    bool IsPrivacyAgree = false;
    bool IsUserAgree = false;

    // The frame rate of the launch while it works by itself. Its steps wait frame by
    // frame (requests, loads, "one frame later"); at the game's 30 fps every such wait
    // would cost 33 ms.
    static constexpr int kWorkFrameRate = 4000;
    // While files download each frame polls the transfers and shows the progress: a
    // thousand polls a second keep the transfers busy without spinning on them.
    static constexpr int kDownloadFrameRate = 1000;

    LauncherWindow* launcherWindow() const;

private:
    // The window of template `path` under the scene object "BOTTOM", made unless
    // `slot` holds one already.
    template <class W>
    W* ShowWindow(const char* path, Handle<W>& slot);
    void ShowError(const std::string& text);
    void Runner(Task task);
    // The work rate while the launch works by itself; the rate the game had when the
    // launch began while it waits for the player, and from the hand-over on.
    void PaceForWork();
    void PaceForPlayer();
    // The download rate while files download (the launch works by itself then).
    void PaceForDownloads(bool downloading);

    std::unique_ptr<HotFixDownloader> _BundleDownloader;
    std::unique_ptr<HotFixDownloader> _LuaFileDownloader;
    UpdateAbstract _Abastract;
    Handle<LauncherWindow> _LauncherUI;
    Handle<InitPrivacyWindow> _PrivacyUI;
    Handle<InitUserAgreeWindow> _UserUI;
    std::shared_ptr<Version> _ver;
    TaskHandle process_;
    bool working_ = false;
    int gameFrameRate_ = -1;
};

}  // namespace mv
