#include "app/Runner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/BootConfig.h"
#include "assets/BundleManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/Deployment.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "engine/core/Application.h"
#include "engine/core/EngineModule.h"
#include "engine/core/Log.h"
#include "engine/input/replay/InputScript.h"
#include "engine/core/Screen.h"
#include "engine/render/FrameRecord.h"
#include "engine/render/Graphics.h"
#include "engine/render/Shader.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/Texture.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/record/RecordingDevice.h"
#include "engine/media/audio/AudioModule.h"
#include "engine/media/audio/openal/OpenAlOutput.h"
#include "engine/media/audio/record/RecordOutput.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Resources.h"
#include "launcher/ZipUtility.h"
#include "platform/CrashReporter.h"
#include "platform/SdkSimulator.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

extern "C" void OnStopSignal(int) { Application::QuitFromSignal(); }

// Held for the whole run: two runs on one data folder would interleave their writes
// to the files and the settings store kept there.
class DataFolderLock {
public:
    explicit DataFolderLock(const fs::path& folder) {
        std::string path = (folder / "mistvale.lock").string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        int err = errno;
        if (fd_ >= 0) ::close(fd_);
        if (err == EWOULDBLOCK) throw BootError("the data folder " + folder.string() + " is in use by another mistvale run");
        throw BootError("cannot lock the data folder " + folder.string() + ": " + std::strerror(err));
    }
    ~DataFolderLock() { ::close(fd_); }
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    int fd_ = -1;
};

std::string DefaultDataRoot() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share";
    return fs::temp_directory_path().string();
}


bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The backend: a window for a person, EGL when pictures are asked for, else the
// recording one.
void InstallDrawing(const RunOptions& o, const fs::path& game) {
    Screen::width = o.screenWidth;
    Screen::height = o.screenHeight;
    Shader::SetSearchFolder((game / "Shaders").string());
    std::string error;
    if (!SortingLayer::LoadProjectSettings((game / "ProjectSettings.json").string(), &error)) throw BootError(error);
    std::shared_ptr<RenderDevice> device;
    if (o.window) {
        device = GlDevice::CreateWindow(o.screenWidth, o.screenHeight, "Mistvale - " + game.filename().string(), error);
        if (!device) throw BootError("--window: " + error);
    } else if (!o.snapshots.empty()) {
        device = GlDevice::CreateHeadless(o.screenWidth, o.screenHeight, error);
        if (!device) throw BootError("--snapshot: " + error);
    } else {
        device = std::make_shared<RecordingDevice>();
    }
    Graphics::Install(device);
    // Copies for the lambdas: clang 14 cannot capture structured bindings.
    for (const auto& entry : o.dumps)
        Graphics::OnFrame(entry.first, [path = entry.second](const Frame& f) {
            if (WriteFile(path, FrameRecord::From(f).ToJson().dump(2) + "\n")) LogInfo("frame " + std::to_string(f.number) + " written to " + path);
            else LogError("--dump-frame: cannot write " + path);
        });
    for (const auto& entry : o.snapshots)
        Graphics::OnFrame(entry.first, [path = entry.second](const Frame& f) {
            std::vector<uint8_t> px;
            int w = 0, h = 0;
            Texture shot;
            if (!Graphics::ReadScreen(px, w, h) || !shot.SetPixels(w, h, std::move(px))) {
                LogError("--snapshot: the screen could not be read");
                return;
            }
            if (WriteFile(path, shot.EncodeToPNG())) LogInfo("snapshot of frame " + std::to_string(f.number) + " written to " + path);
            else LogError("--snapshot: cannot write " + path);
        });
}

// The sound backend: a sound card through OpenAL when asked for, or for a
// person at a window (with no device the run goes on headless, saying so
// once), else the recording one, writing a WAV file when asked to.
void InstallAudio(const RunOptions& o) {
    std::string err;
    const bool device = o.audioDriver == "openal" || (o.audioDriver.empty() && o.window);
    if (device && o.audioOut.empty()) {
        if (!AudioModule::UseOutput(std::make_unique<OpenAlOutput>(), err))
            LogInfo("Audio: no sound device (" + err + "); sound is mixed headless");
        return;
    }
    if (!AudioModule::UseOutput(std::make_unique<RecordOutput>(o.audioOut), err)) throw BootError(err);
}

}  // namespace

std::pair<long, std::string> ParseFrameFile(const std::string& option, const std::string& text) {
    auto eq = text.find('=');
    long n = 0;
    size_t used = 0;
    try {
        n = eq == std::string::npos ? 0 : std::stol(text.substr(0, eq), &used);
    } catch (...) {
        used = 0;
    }
    if (eq == std::string::npos || used != eq || n < 1 || eq + 1 >= text.size())
        throw BootError(option + " " + text + ": expected N=FILE with N a frame number from 1");
    return {n, text.substr(eq + 1)};
}

void ParseScreen(const std::string& text, int& width, int& height) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 ||
        w > 16384 || h > 16384)
        throw BootError("--screen " + text + ": expected WxH in pixels, as 1280x720");
    width = w;
    height = h;
}

int RunGame(const RunOptions& o) {
    std::error_code ec;
    if (!fs::is_directory(o.gameDir, ec)) throw BootError("game folder not found: " + o.gameDir);
    fs::path game = fs::weakly_canonical(fs::absolute(o.gameDir));

    BootConfig cfg = BootConfig::Load(game.string());
    for (const auto& s : o.sets) cfg.Override(s);
    if (cfg.scenes.empty()) throw BootError((game / "Scenes").string() + ": no scenes to load");

    // Absolute like the game folder: the Lua search path under it must be absolute.
    fs::path data = o.dataDir.empty() ? fs::path(DefaultDataRoot()) / "mistvale" / game.filename()
                                      : fs::weakly_canonical(fs::absolute(o.dataDir));
    fs::create_directories(data, ec);
    if (ec) throw BootError("cannot create the data folder " + data.string() + ": " + ec.message());
    DataFolderLock lock(data);

    // A broken input script stops the run before anything starts.
    std::vector<ScriptedInput> input;
    if (!o.inputFile.empty()) {
        try {
            input = InputScript::ReadFile(o.inputFile);
        } catch (const InputScriptError& e) {
            throw BootError(e.what());
        }
    }

    auto console = std::make_shared<ConsoleSink>();
    Log::AddSink(console);
    std::shared_ptr<FileSink> file;
    if (!o.logFile.empty()) {
        try {
            file = std::make_shared<FileSink>(o.logFile);
        } catch (const std::exception& e) {
            throw BootError(e.what());
        }
        Log::AddSink(file);
    }

    Deployment::Get() = cfg.deployment;
    // A non-positive limit would read as unlimited once unsigned; keep the default then.
    if (cfg.deployment.InflateLimitBytes > 0)
        ZipUtility::SetInflateLimit(static_cast<size_t>(cfg.deployment.InflateLimitBytes));
    RuntimePlatform platform = RuntimePlatform::Desktop;
    if (!ParseRuntimePlatform(o.platform, platform)) throw BootError("unknown platform \"" + o.platform + "\"");
    Application::SetPlatform(platform);
    Application::SetForce32Bit(cfg.deployment.Force32Bit);
    Application::SetPersistentDataPath(data.string());
    Application::SetDataPath(game.string());
    // An Android app's data path is its install package: the streaming folder and the
    // built-in scripts are read from inside it through "jar:file://".
    if (platform == RuntimePlatform::Android) {
        fs::path package = o.packageFile.empty() ? game / "build/android.apk" : fs::absolute(o.packageFile);
        if (fs::is_regular_file(package, ec)) {
            Application::SetDataPath(fs::weakly_canonical(package).string());
        } else if (!o.packageFile.empty()) {
            throw BootError("install package not found: " + package.string());
        } else {
            LogWarning("No install package at " + package.string() +
                       ": the built-in content cannot be read (build one with mv-publish, or give --package FILE)");
        }
    }
    GameEntry::SetBootFields(cfg.entryFields);

    // The channel SDK is outside the app; on this machine the simulator stands in for it.
    std::shared_ptr<SdkSimulator> sdk;
    try {
        sdk = o.sdkScript.empty() ? SdkSimulator::Default() : SdkSimulator::FromFile(o.sdkScript);
        if (!o.sdkRecord.empty()) sdk->RecordTo(o.sdkRecord);
    } catch (const std::runtime_error& e) {
        throw BootError(e.what());
    }
    SdkSimulator::Install(sdk);
    CrashReporter::LogPending(data.string());

    SceneManager::SetSceneFolder((game / "Scenes").string());
    SceneManager::SetBuildList(cfg.scenes);
    Resources::SetRoot((game / "Resources").string());
    InstallDrawing(o, game);
    if (!o.inputFile.empty()) InputReplay::Install(std::move(input));
    if (!o.recordInputFile.empty()) {
        std::string err;
        if (!InputRecorder::Install(o.recordInputFile, &err)) throw BootError("--record-input: " + err);
    }

    InstallAudio(o);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    try {
        SceneManager::LoadScene(cfg.scenes.front());
    } catch (const SceneLoadError& e) {
        throw BootError(e.what());
    }
    // GameEntry makes the facade as it wakes; without it nothing boots and the run
    // would just tick an empty scene.
    if (!GameFacade::Instance())
        LogError("the first scene \"" + cfg.scenes.front() +
                 "\" has no GameEntry component: no manager is made and no script runs");
    // After the boot scene's creation-time work, which sets the game's own default
    // (GameLogicManager: 30); the scripts may still change it later.
    if (o.fps) Application::set_targetFrameRate(*o.fps);
    Application::Run(o.frames.value_or(0), o.seconds.value_or(0), o.fixedStep);
    int code = Application::exitCode();
    InputRecorder::Flush();
    for (const auto& [frame, path] : o.snapshots)
        if (Graphics::LastRenderedFrame() < frame) LogWarning("--snapshot: the run ended before frame " + std::to_string(frame));
    for (const auto& [frame, path] : o.dumps)
        if (Graphics::LastRenderedFrame() < frame) LogWarning("--dump-frame: the run ended before frame " + std::to_string(frame));
    if (o.reportAssets) {
        // After the quit notifications: the asset manager has cleaned by now, so
        // what is listed is what the game still holds.
        GameFacade* facade = GameFacade::Instance();
        auto* bundles = facade ? dynamic_cast<BundleManager*>(facade->FindManager(ManagerName::Bundle)) : nullptr;
        std::vector<std::string> lines = bundles ? bundles->Report() : std::vector<std::string>{};
        Log::Flush();
        std::printf("assets: %zu bundle(s) loaded at quit\n", lines.size());
        for (const std::string& l : lines) std::printf("assets: %s\n", l.c_str());
        std::fflush(stdout);
    }
    // Objects go down in order (OnDisable, OnDestroy): the Lua machine closes, files are released.
    Application::Shutdown();
    // The backend's context goes while the engine is still there.
    Graphics::Install(std::make_shared<RecordingDevice>());
    AudioModule::StopOutput();  // completes the WAV file
    // Assets (bundles and what was loaded from them, the resource cache, drawing and
    // sound assets) go with the engine's state, so nothing is left for the exit.
    EngineModules::ResetAll();
    Log::Flush();
    Log::RemoveSink(console);
    if (file) Log::RemoveSink(file);
    return code;
}

}  // namespace mv
