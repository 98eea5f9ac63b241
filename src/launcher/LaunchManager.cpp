/*
 * Takes the game from start-up to running scripts, first bringing bundles and Lua files up to date
 * when LoadFromBundle is set. One coroutine goes through consent, the hard version, the version
 * comparison, the file lists, the downloads and the hand-over, and a failed step ends it early
 * with an error shown or logged; Retry begins again at the top. Requests answer through callbacks
 * into shared flags, which the coroutine polls once per frame. _ver carries the version data from
 * step to step, and each list file is written only after the downloads it describes.
 */
#include "launcher/LaunchManager.h"

#include <cstdio>

#include "core/ConstManager.h"
#include "core/Deployment.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/SavoraManager.h"
#include "core/Util.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/SystemServices.h"
#include "engine/io/Files.h"
#include "engine/scene/Resources.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/scene/SceneManager.h"
#include "launcher/ChannelInfo.h"
#include "launcher/FileUtility.h"
#include "launcher/GameLogicManager.h"
#include "launcher/HTTPLocalRequest.h"
#include "launcher/LauncherWindow.h"
#include "launcher/ThreadHTTP.h"
#include "launcher/WWWRequest.h"
#include "platform/CrashReporter.h"
#include "platform/EventHandle.h"

namespace mv {

namespace {

constexpr int kResends = 10;

GameFacade* Facade() { return GameFacade::Instance(); }

// Null when there is no facade yet, so callers test the result before reading a setting.
ConstManager* Settings() {
    GameFacade* f = Facade();
    return f ? f->GetConstManager() : nullptr;
}

bool ConsoleMode() {
    ConstManager* c = Settings();
    return c && c->Console;
}

std::string Persistent() { return Application::persistentDataPath(); }

// "lua" or "lua64", by the process width.
std::string Width() { return Application::Is64Bit() ? "lua64" : "lua"; }

// Goes into the "?t=" query of the remote text files, so that a cache between here and the server
// does not answer with an older copy.
std::string Stamp() { return std::to_string(FileUtility::GetCurrentTimeStamp()); }

// Numbers as plain decimals ("3", "12.5").
std::string Plain(float v) {
    // %g keeps six significant digits and drops trailing zeros: 3.0 prints as "3", and whole
    // counts up to 999999 appear without an exponent.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

void WriteText(const std::string& path, const std::string& text) { FileUtility::SetFileContent(path, text); }

// The test makes a missing file a no-op and leaves a folder of the same name alone.
void RemoveFile(const std::string& path) {
    if (Files::IsFile(path)) Files::Remove(path);
}

void RemoveFolder(const std::string& path) {
    if (Files::IsDirectory(path)) Files::RemoveAll(path);
}

}  // namespace

// The quoted names are what scripts look up, so renaming a C++ member is harmless to them while
// changing a string is not.
void LaunchManager::Declare(TypeBuilder<LaunchManager>& t) {
    t.Module("Mistvale")
        .Method("Launch", &LaunchManager::Launch)
        .Method("Retry", &LaunchManager::Retry)
        .Method("SDKInited", &LaunchManager::SDKInited)
        .Method("CheckUserAgree", &LaunchManager::CheckUserAgree)
        .Method("CheckPrivacyAgree", &LaunchManager::CheckPrivacyAgree)
        .Method("HardUpdate", &LaunchManager::HardUpdate)
        .Method("GetLuaPath", &LaunchManager::GetLuaPath)
        .Method("GetAlternativePath", &LaunchManager::GetAlternativePath)
        .Method("Dispose", &LaunchManager::Dispose)
        .Field("isSDKInited", &LaunchManager::isSDKInited)
        .Field("IsPrivacyAgree", &LaunchManager::IsPrivacyAgree)
        .Field("IsUserAgree", &LaunchManager::IsUserAgree)
        .Property("URLHead", &LaunchManager::URLHead)
        .StaticProperty(
            "tmp_version", [] { return tmp_version ? Variant(*tmp_version) : Variant(); },
            [](const Variant& v) {
                // Nil means "not chosen" and makes a console-mode launch wait again; an empty
                // string counts as a chosen version.
                if (v.IsNil()) tmp_version.reset();
                else tmp_version = v.AsString();
            });
}

void LaunchManager::Awake() {
    _BundleDownloader = std::make_unique<HotFixDownloader>();
    _LuaFileDownloader = std::make_unique<HotFixDownloader>();
}

// Stops running transfers before the process goes down. The null tests cover a quit that arrives
// before Awake has made the downloaders.
void LaunchManager::OnApplicationQuit() {
    if (_BundleDownloader) _BundleDownloader->Clear();
    if (_LuaFileDownloader) _LuaFileDownloader->Clear();
}

// Without LoadFromBundle the whole update sequence is skipped and the script host starts directly;
// a missing host or a failed start ends the application with code 1.
void LaunchManager::Launch() {
    ConstManager* settings = Settings();
    if (settings && settings->LoadFromBundle) {
        process_ = StartTask(LaunchProcess());
        return;
    }
    auto* lua = Facade() ? Facade()->GetManager<IScriptHost>(ManagerName::Lua) : nullptr;
    if (!lua) {
        LogError("LaunchManager: no LuaManager registered");
        Application::Quit(1);
        return;
    }
    if (!lua->InitStart()) Application::Quit(1);
}

// Stopping the old coroutine first keeps two launch sequences from working on the same _ver,
// windows and downloaders.
void LaunchManager::Retry() {
    process_.Stop();
    process_ = StartTask(LaunchProcess());
}

// File names are appended without a separator ("hard_version.txt", "version.txt"), so the
// configured value has to end with a slash.
std::string LaunchManager::URLHead() const { return Deployment::Get().UpdateURL; }

LauncherWindow* LaunchManager::launcherWindow() const { return _LauncherUI.Get(); }

// Request tasks are started separately from process_, so the launch coroutine can wait on their
// flags while they advance.
void LaunchManager::Runner(Task task) { StartTask(std::move(task)); }

void LaunchManager::PaceForWork() {
    // The guard protects the saved rate: a second call, such as a Retry in the middle of work,
    // would otherwise store kWorkFrameRate as the game's own rate and PaceForPlayer would restore
    // the wrong one.
    if (working_) return;
    working_ = true;
    gameFrameRate_ = Application::targetFrameRate();
    Application::set_targetFrameRate(kWorkFrameRate);
}

void LaunchManager::PaceForPlayer() {
    if (!working_) return;
    working_ = false;
    Application::set_targetFrameRate(gameFrameRate_);
}

void LaunchManager::PaceForDownloads(bool downloading) {
    // Has no effect while the player's rate is in force, and leaves gameFrameRate_ untouched, so
    // PaceForPlayer still returns to the game's rate after downloads.
    if (working_) Application::set_targetFrameRate(downloading ? kDownloadFrameRate : kWorkFrameRate);
}

template <class W>
W* LaunchManager::ShowWindow(const char* path, Handle<W>& slot) {
    // A window that is still alive is reused, so a Retry does not stack a second copy on the
    // first.
    if (W* w = slot.Get()) return w;
    Object* tmpl = Resources::Load(path);
    GameObject* bottom = GameObject::Find("BOTTOM");
    if (!tmpl) {
        LogError(std::string("LaunchManager: the window template \"") + path + "\" is missing");
        return nullptr;
    }
    // Without a "BOTTOM" object the copy is created with no parent instead of failing.
    Object* copy = Object::Instantiate(tmpl, bottom ? bottom->transform() : nullptr);
    GameObject* go = copy ? copy->OwnerObject() : nullptr;
    W* w = go ? go->GetComponentInChildren<W>(true) : nullptr;
    if (!w) {
        LogError(std::string("LaunchManager: the template \"") + path + "\" has no " + std::string(W::kClassName));
        // The copy already exists at this point, so it is destroyed; otherwise a window that no
        // handle refers to would stay in the scene.
        if (go) Object::Destroy(go);
        return nullptr;
    }
    slot = Handle<W>(w);
    return w;
}

// Errors can come before the launcher window exists or after it is gone; the log then takes the
// text.
void LaunchManager::ShowError(const std::string& text) {
    if (LauncherWindow* w = _LauncherUI.Get())
        w->ShowPanel(text);
    else
        LogError("[launcher] " + text);
}

void LaunchManager::HardUpdate() {
    LogInfo("== HARD UPDATE ==");
    // A channel without a market URL opens nothing.
    if (auto url = ChannelInfo::Instance()->MarketURL(AppUtility::GetGameChannelType())) SystemServices::OpenURL(*url);
}

void LaunchManager::InitCrashlog() {
    CrashReporter::Init(Deployment::Get().CrashReporterAppId, "KORVA", _ver ? _ver->Current() : std::string(),
                        "Normal", 0, false);
    CrashReporter::EnableCapture(Persistent());
}

void LaunchManager::Dispose() {
    if (LauncherWindow* w = _LauncherUI.Get()) Object::Destroy(w->gameObject());
    _LauncherUI = nullptr;
}

std::string LaunchManager::GetLuaPath(const std::string& relative_path) const {
    // Width() is joined directly to DataPath(), which therefore has to end with a separator. On a
    // 64-bit process "files.txt" is looked for at DataPath() + "lua64/files.txt", and only if it
    // is absent does the packaged copy serve.
    std::string local = Util::DataPath() + Width() + "/" + relative_path;
    if (Files::IsFile(local)) return "file://" + local;
    return Util::AppContentPath() + relative_path;
}

// An updated file in the persistent folder wins over the packaged one. This is how a list written
// by an earlier update becomes the local side of the next comparison.
std::string LaunchManager::GetAlternativePath(const std::string& file_name) const {
    std::string local = Persistent() + "/" + file_name;
    if (Files::IsFile(local)) {
        LogInfo("p_path " + local);
        return "file://" + local;
    }
    return Application::streamingAssetsPath() + "/" + file_name;
}

void LaunchManager::PrepareFolders() const {
    Files::CreateDirectories(Persistent() + "/AssetBundles/");
    Files::CreateDirectories(Persistent() + "/" + Width() + "/");
}

// Works under persistentDataPath and removes the folder of the current process width only;
// DeletePersistentLegacy covers the script folders under Util::DataPath(). Both also drop the
// three list files, so the later lookups fall back to the packaged copies.
void LaunchManager::DeleteLegacyFiles() const {
    RemoveFolder(Persistent() + "/AssetBundles/");
    RemoveFolder(Persistent() + "/" + Width() + "/");
    for (const char* f : {"/version.txt", "/BundleCRC.txt", "/PathMatcher.txt"}) RemoveFile(Persistent() + f);
}

void LaunchManager::DeletePersistentLegacy() const {
    RemoveFolder(Persistent() + "/AssetBundles");
    RemoveFolder(Util::DataPath() + "/lua");
    // A 64-bit process clears both script folders, while a 32-bit one leaves "lua64" alone.
    if (Application::Is64Bit()) RemoveFolder(Util::DataPath() + "/lua64");
    for (const char* f : {"/version.txt", "/BundleCRC.txt", "/PathMatcher.txt"}) RemoveFile(Persistent() + f);
}

// Judged by the script list alone. An update writes files.txt after its script downloads, so
// scripts without a list count as missing data and are extracted afresh.
bool LaunchManager::PersistentEmpty() const { return !Files::IsFile(Util::DataPath() + Width() + "/files.txt"); }

Task LaunchManager::LaunchProcess() {
    PaceForWork();
    auto load = SceneManager::LoadSceneAsync("Check");
    co_await load;
    // A failed scene load is only logged and the sequence goes on; ShowWindow can do without the
    // "BOTTOM" parent.
    if (!load->error().empty()) LogError("LaunchManager: the launcher scene did not load: " + load->error());
    LogInfo("INTO CHECK USER BEGINs");
    co_await CheckUser();
    LogInfo("INTO CHECK PRIVACY BEGINs");
    co_await CheckPrivacy();
    LogInfo("INTO CHECK PRIVACY FINISH");
    co_await NORMAL_HOT_FIX();
    // Handed over, or stopped at a panel that waits for the player.
    PaceForPlayer();
}

// Holds the launch until the player has agreed, on Android only. The answer is stored, so later
// launches pass without a window; with no store the question comes back on each launch.
Task LaunchManager::CheckUser() {
    if (Application::platform() != RuntimePlatform::Android) co_return;
    SavoraManager* store = Facade() ? Facade()->GetPlayerManager() : nullptr;
    if (store && store->GetIntByKey("USER_AGREED", 0) == 1) {
        IsUserAgree = true;
        co_return;
    }
    InitUserAgreeWindow* window = ShowWindow("Static/InitUserAgreeWindow", _UserUI);
    // The player's frame rate applies while the window waits for input. The loop ends only when
    // IsUserAgree turns true, even if the window could not be created.
    PaceForPlayer();
    while (!IsUserAgree) co_await NextFrame();
    PaceForWork();
    if (window) Object::Destroy(window->gameObject());
    _UserUI = nullptr;
    if (store) store->SetIntKey("USER_AGREED", 1);
    co_await NextFrame();
}

// The consent part is for Android, but the wait for isSDKInited at the end stands outside the
// platform test: on every platform the launch stays there until that flag is true.
Task LaunchManager::CheckPrivacy() {
    if (Application::platform() == RuntimePlatform::Android) {
        SavoraManager* store = Facade() ? Facade()->GetPlayerManager() : nullptr;
        if (store && store->GetIntByKey("PRIVACY_AGREED", 0) == 1) {
            EventHandle::GrandPermissions();
        } else {
            InitPrivacyWindow* window = ShowWindow("Static/InitPrivacyPolicyWindow", _PrivacyUI);
            PaceForPlayer();
            while (!IsPrivacyAgree) co_await NextFrame();
            PaceForWork();
            if (window) Object::Destroy(window->gameObject());
            _PrivacyUI = nullptr;
            if (store) store->SetIntKey("PRIVACY_AGREED", 1);
        }
    }
    while (!isSDKInited) co_await NextFrame();
    co_await NextFrame();
}

// Fetches the minimum version and stores it in _ver; the decision itself is made later by
// _ver->NeedHardUpdate(). `failed` tells the caller that no answer was obtained, which ends the
// launch.
Task LaunchManager::NeedHardUpdate(std::shared_ptr<bool> failed) {
    // Shared rather than local, since Retry can stop this coroutine while the request is still
    // under way; its callback then writes to flags that it keeps alive itself.
    auto done = std::make_shared<bool>(false);
    auto onAnswer = [this, failed, done](bool isError, const std::string& text) {
        if (isError) {
            LogInfo(" 获取最低版本号错误: " + text);
            ShowError("获取最低版本号错误 " + text);
            *failed = true;
        } else if (_ver) {
            _ver->SetHardVersion(text);
        }
        *done = true;
    };
    const std::string base = URLHead();
    // Reuses the error path of the request, so `failed` is set and the caller stops just as it
    // does after a network error.
    if (base.empty()) {
        // No update server is set up for this deployment: say so where the player looks.
        onAnswer(true, "UpdateURL is not set (boot.json or --set UpdateURL=...)");
        co_return;
    }
    auto req = HTTPLocalRequest::Start(base + "hard_version.txt?t=" + Stamp(), "", false, kResends, onAnswer,
                                       [this](Task t) { Runner(std::move(t)); });
    while (!*done) co_await NextFrame();
    if (!*failed) LogInfo("NEED HARD UPDATE" + (_ver ? _ver->GetHardVersion() : std::string()));
}

// Success requires a finished read with a non-empty body that is not an HTML page. The last test
// catches an error page delivered in place of the file, which would otherwise be parsed as a list.
Task LaunchManager::GetLocalFileContent(std::string file_path, std::shared_ptr<Content> content) {
    WWWRequest request(file_path);
    while (!request.IsFinished()) co_await request.Fetch();
    // A reference into the request, so everything that uses it has to come before Dispose().
    const std::string& body = request.Content;
    if (request.WWWState == WWWRequest::State::ERROR || body.find("<html>") != std::string::npos) {
        LogInfo("Reading " + request.URL + " Error " + body);
        ShowError("远程文件拉取失败: " + request.URL + " " + body);
    } else if (body.empty()) {
        LogInfo("Reading " + request.URL);
        ShowError("远程文件拉取失败: " + request.URL);
    } else {
        content->text = body;
        content->success = true;
    }
    request.Dispose();
}

// An empty answer still counts as success here, unlike in GetLocalFileContent. On failure `text`
// stays unset and `success` false, and the error is already shown, so callers simply return.
Task LaunchManager::GetRemoteFile(std::string url_path, std::shared_ptr<Content> content) {
    auto done = std::make_shared<bool>(false);
    auto failed = std::make_shared<bool>(false);
    auto req = HTTPLocalRequest::Start(
        url_path, "", false, kResends,
        [this, content, done, failed, url_path](bool isError, const std::string& text) {
            if (isError) {
                ShowError("获取文件" + url_path + ":" + text);
                *failed = true;
            } else {
                content->text = text;
            }
            *done = true;
        },
        [this](Task t) { Runner(std::move(t)); });
    while (!*done) co_await NextFrame();
    content->success = !*failed;
}

Task LaunchManager::StartTheGame() {
    auto* bundles = Facade() ? Facade()->GetManager<IBundleManager>(ManagerName::Bundle) : nullptr;
    if (bundles) co_await bundles->LoadSearcher();
    // InitCrashlog ran before UpdateVersion, so the reporter is given the version again now that
    // it may have changed.
    CrashReporter::Configure("KORVA", _ver->Current(), "Normal", 0);
    // The game's first frame runs at the game's rate.
    PaceForPlayer();
    // LoadSearcher has to finish before Init, and the bundles are initialised before the script
    // host starts.
    if (bundles) bundles->Init();
    auto* lua = Facade() ? Facade()->GetManager<IScriptHost>(ManagerName::Lua) : nullptr;
    if (!lua || !lua->InitStart()) Application::Quit(1);
    // The launcher window goes last, so it stays up while the script host starts.
    Dispose();
}

Task LaunchManager::NORMAL_HOT_FIX() {
    LogInfo("测试输出 本地数据路径：" + Persistent());
    LauncherWindow* ui = ShowWindow("Static/LauncherWindow", _LauncherUI);
    // Looks the window up on each use instead of keeping `ui`, because it may be destroyed during
    // any of the waits between two calls.
    auto show = [this](auto fn) {
        if (LauncherWindow* w = _LauncherUI.Get()) fn(*w);
    };
    if (ui) ui->ShowRetry(false);

    // In console mode the version to update to is supplied from outside. tmp_version is static, so
    // a Retry keeps the earlier choice and does not wait again.
    if (ConsoleMode() && !tmp_version) {
        PaceForPlayer();
        while (!tmp_version) co_await NextFrame();
        PaceForWork();
    }

    PrepareFolders();
    // A new Version for each run, so a Retry carries nothing over from the failed one. Everything
    // below that uses _ver relies on this line.
    _ver = std::make_shared<Version>();
    co_await _ver->Fetch();

    auto hardFailed = std::make_shared<bool>(false);
    co_await NeedHardUpdate(hardFailed);
    if (*hardFailed) co_return;

    // Placed after Fetch so that the reporter starts with the installed version instead of an
    // empty string.
    InitCrashlog();

    if (_ver->NeedHardUpdate()) {
        int channel = AppUtility::GetGameChannelType();
        auto info = ChannelInfo::Instance();
        std::string text = "需要去" + info->GetChannelShowName(channel) + "更新版本才能进入游戏";
        // Tells the panel whether this channel has a market package to go to.
        bool store = info->GetMarketPack(channel).has_value();
        show([&](LauncherWindow& w) { w.ShowHardUpdatePanel(text, store); });
        // Without a window the player would see nothing, so at least the log says why the launch
        // stops.
        if (!_LauncherUI) LogWarning("[launcher] " + text);
        co_return;
    }

    show([&](LauncherWindow& w) {
        w.SetVersion(_ver->Current());
        w.SetInfo("核对版本号...");
        w.SetProgress(0);
    });

    // The server's current version.
    auto versionDone = std::make_shared<bool>(false);
    auto versionFailed = std::make_shared<bool>(false);
    auto lower = std::make_shared<bool>(false);
    auto req = HTTPLocalRequest::Start(
        URLHead() + "version.txt?t=" + Stamp(), "", false, kResends,
        [this, versionDone, versionFailed, lower](bool isError, const std::string& text) {
            if (isError) {
                LogInfo(" 获取版本号错误: " + text);
                ShowError("获取版本号错误 " + text);
                *versionFailed = true;
            } else {
                LogInfo("输出 tmp_version：" + tmp_version.value_or(""));
                LogInfo("输出 version_text：" + text);
                // A version chosen in console mode replaces the server's answer, but the request
                // still has to succeed.
                std::string remote = ConsoleMode() && tmp_version ? *tmp_version : text;
                *lower = _ver->Compare(remote);
            }
            *versionDone = true;
        },
        [this](Task t) { Runner(std::move(t)); });
    while (!*versionDone) co_await NextFrame();
    // The installed game is not started when the server's version is unknown; the sequence ends at
    // the error.
    if (*versionFailed) co_return;
    show([](LauncherWindow& w) { w.SetProgress(1); });

    // Stale or missing data: start over from the install package's scripts.
    if (_ver->IsPersistentLegacy() || PersistentEmpty()) {
        LogInfo("删除低版本的文件");
        DeletePersistentLegacy();
        DeleteLegacyFiles();
        // Both script and bundle folders may just have been deleted, and the extraction and
        // downloads below write into them.
        PrepareFolders();
        auto* game = Facade() ? Facade()->GetManager<GameLogicManager>(ManagerName::Game) : nullptr;
        if (game) {
            co_await game->OnRecoverLuaFile();
            // Running the scripts from a half-extracted folder would mix whatever is there.
            if (game->LastExtractResult == GameLogicManager::ExtractState::Failed) {
                ShowError("脚本解压失败 " + game->LastExtractError);
                co_return;
            }
        }
    }

    // `lower` is Compare's result: false means that the server has nothing newer, so no list is
    // fetched.
    if (!*lower) {
        LogInfo("当前已经是最高版本!");
        _ver->UpdateVersion();
        show([&](LauncherWindow& w) { w.SetVersion(_ver->Current()); });
        co_await StartTheGame();
        co_return;
    }

    // An update: the four lists, one after the other.
    show([](LauncherWindow& w) {
        w.SetInfo("查询新版本数据...");
        w.SetProgress(0);
    });
    const std::string base = URLHead() + _ver->URLCompare();
    const std::string luaList = base + (Application::Is64Bit() ? "/lua64/files.txt" : "/lua/files.txt");
    auto localBundles = std::make_shared<Content>();
    auto remoteBundles = std::make_shared<Content>();
    auto localLua = std::make_shared<Content>();
    auto remoteLua = std::make_shared<Content>();
    // Each comparison needs a local and a remote list, and any failure returns before a file is
    // changed. After the clean-up above, the local bundle list comes from the install package.
    co_await GetLocalFileContent(GetAlternativePath("BundleCRC.txt"), localBundles);
    if (!localBundles->success) co_return;
    show([](LauncherWindow& w) { w.SetProgress(0.2f); });
    co_await GetRemoteFile(base + "/BundleCRC.txt?t=" + Stamp(), remoteBundles);
    if (!remoteBundles->success) co_return;
    show([](LauncherWindow& w) { w.SetProgress(0.4f); });
    co_await GetLocalFileContent(GetLuaPath("files.txt"), localLua);
    if (!localLua->success) co_return;
    show([](LauncherWindow& w) { w.SetProgress(0.6f); });
    co_await GetRemoteFile(luaList + "?t=" + Stamp(), remoteLua);
    if (!remoteLua->success) co_return;
    show([](LauncherWindow& w) { w.SetProgress(0.8f); });

    _Abastract.BundleCompare(localBundles->text.value_or(""), remoteBundles->text.value_or(""));
    _Abastract.LuaFileCompare(localLua->text.value_or(""), remoteLua->text.value_or(""));
    show([](LauncherWindow& w) { w.SetProgress(1); });
    co_await NextFrame();

    // Bundles: changed ones downloaded, removed ones deleted first.
    const std::string bundleFolder = Persistent() + "/AssetBundles";
    // The downloader begins with the task queued last, so added bundles start before replaced
    // ones. Each weight is the bundle's size, which makes the progress figure a sum of sizes.
    for (FileState state : {FileState::Replace, FileState::Add})
        for (const auto& b : _Abastract.BundleRecords(state))
            _BundleDownloader->AddTask(std::make_unique<ThreadHTTP>(b->key, bundleFolder,
                                                                    base + "/AssetBundles/" + b->key, b->size, b->fmd5));
    for (const auto& b : _Abastract.BundleRecords(FileState::Delete)) RemoveFile(bundleFolder + "/" + b->key);
    if (!_BundleDownloader->IsEmpty()) {
        // Queued last and therefore begun first. The two are fetched whenever any bundle changes,
        // each with weight 0.1: one bundle of size 4 gives a total of 4.2, and the bar stands at
        // about 0.95 when only the manifests are left.
        for (const char* manifest : {"AssetBundles", "AssetBundles.manifest"})
            _BundleDownloader->AddTask(
                std::make_unique<ThreadHTTP>(manifest, bundleFolder, base + "/AssetBundles/" + manifest, 0.1f, ""));
        // Has to follow the last AddTask, since it sums the weights of what is queued at that
        // moment. Nothing transfers until the first Check().
        _BundleDownloader->Execute();
        PaceForDownloads(true);
        // Check() also restarts failed and stalled tasks, so this loop has no failure exit: it
        // runs until every file has finished.
        while (!_BundleDownloader->Check()) {
            show([this](LauncherWindow& w) {
                w.SetSizeInfo(_BundleDownloader->Progress(), _BundleDownloader->Total());
                w.SetProgress(_BundleDownloader->Total() > 0 ? _BundleDownloader->Progress() / _BundleDownloader->Total()
                                                             : 1);
            });
            co_await NextFrame();
        }
        show([this](LauncherWindow& w) {
            w.SetSizeInfo(_BundleDownloader->Progress(), _BundleDownloader->Total());
            w.SetProgress(_BundleDownloader->CountProgress());
        });
    }
    // Written after the downloads: if the launch is cut short before this, the old list remains
    // and the next comparison finds the same bundles again. Writing it earlier would mark missing
    // bundles as present.
    WriteText(Persistent() + "/BundleCRC.txt", remoteBundles->text.value_or(""));

    // Lua files: changed ones downloaded; removed ones stay on disk.
    const bool wide = Application::Is64Bit();
    for (FileState state : {FileState::Replace, FileState::Add}) {
        for (const auto& f : _Abastract.FileRecords(state)) {
            std::string tag = f->key;
            // Only the destination tag changes, and only at the first match: "/lua/a.lua" becomes
            // "/lua64/a.lua". The URL below is built from the unchanged key.
            if (wide)
                if (auto at = tag.find("/lua/"); at != std::string::npos) tag.replace(at, 5, "/lua64/");
            // With a weight of 1 per file, progress and total are plain file counts, which the
            // text below shows as, for instance, "3/12".
            _LuaFileDownloader->AddTask(std::make_unique<ThreadHTTP>(
                tag, Util::DataPath(), base + (wide ? "/lua64" : "/lua") + f->key, 1.0f, f->md5));
        }
    }
    if (!_LuaFileDownloader->IsEmpty()) {
        _LuaFileDownloader->Execute();
        PaceForDownloads(true);
        auto progress = [this](LauncherWindow& w) {
            w.SetInfo("下载脚本中 .. " + Plain(_LuaFileDownloader->Progress()) + "/" + Plain(_LuaFileDownloader->Total()));
            w.SetProgress(_LuaFileDownloader->Total() > 0 ? _LuaFileDownloader->Progress() / _LuaFileDownloader->Total()
                                                          : 1);
        };
        while (!_LuaFileDownloader->Check()) {
            show(progress);
            co_await NextFrame();
        }
        // Check() has retired the last task by now, so this shows the full count, which the loop
        // body never reaches.
        show(progress);
    }

    PaceForDownloads(false);
    // Execute() adds to the total instead of replacing it, so without the reset another update in
    // this process would start from the old sums.
    _BundleDownloader->ResetProgress();
    _LuaFileDownloader->ResetProgress();
    _Abastract.ClearRecords();

    // The counterpart of BundleCRC.txt for scripts, and the file PersistentEmpty() looks for.
    WriteText(Util::DataPath() + Width() + "/files.txt", remoteLua->text.value_or(""));

    auto routes = std::make_shared<Content>();
    co_await GetRemoteFile(base + "/PathMatcher.txt?t=" + Stamp(), routes);
    // Bundles and scripts are already in place here, but UpdateVersion has not run, so a failed
    // fetch does not pass for a completed update.
    if (!routes->success) co_return;
    WriteText(Persistent() + "/PathMatcher.txt", routes->text.value_or(""));
    co_await NextFrame();

    // Comes after all files and lists are written, and before StartTheGame, which reports the
    // current version to the crash reporter.
    _ver->UpdateVersion();
    show([&](LauncherWindow& w) { w.SetVersion(_ver->Current()); });
    co_await StartTheGame();
}

}  // namespace mv
