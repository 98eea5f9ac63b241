#include "app/Runner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/BootConfig.h"
#include "core/Deployment.h"
#include "core/GameEntry.h"
#include "engine/core/Application.h"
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
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Resources.h"
#include "launcher/ZipUtility.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

extern "C" void OnStopSignal(int) { Application::QuitFromSignal(); }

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

    fs::path data = o.dataDir.empty() ? fs::path(DefaultDataRoot()) / "mistvale" / game.filename() : fs::path(o.dataDir);
    fs::create_directories(data, ec);
    if (ec) throw BootError("cannot create the data folder " + data.string() + ": " + ec.message());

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
    if (o.fps) Application::set_targetFrameRate(*o.fps);
    GameEntry::SetBootFields(cfg.entryFields);

    SceneManager::SetSceneFolder((game / "Scenes").string());
    SceneManager::SetBuildList(cfg.scenes);
    Resources::SetRoot((game / "Resources").string());
    InstallDrawing(o, game);
    if (!o.inputFile.empty()) InputReplay::Install(std::move(input));
    if (!o.recordInputFile.empty()) {
        std::string err;
        if (!InputRecorder::Install(o.recordInputFile, &err)) throw BootError("--record-input: " + err);
    }

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    try {
        SceneManager::LoadScene(cfg.scenes.front());
    } catch (const SceneLoadError& e) {
        throw BootError(e.what());
    }
    Application::Run(o.frames.value_or(0), o.seconds.value_or(0), o.fixedStep);
    int code = Application::exitCode();
    InputRecorder::Flush();
    for (const auto& [frame, path] : o.snapshots)
        if (Graphics::LastRenderedFrame() < frame) LogWarning("--snapshot: the run ended before frame " + std::to_string(frame));
    for (const auto& [frame, path] : o.dumps)
        if (Graphics::LastRenderedFrame() < frame) LogWarning("--dump-frame: the run ended before frame " + std::to_string(frame));
    // Objects go down in order (OnDisable, OnDestroy): the Lua machine closes, files are released.
    Application::Shutdown();
    // The backend's context goes while the engine is still there.
    Graphics::Install(std::make_shared<RecordingDevice>());
    Log::Flush();
    Log::RemoveSink(console);
    if (file) Log::RemoveSink(file);
    return code;
}

}  // namespace mv
