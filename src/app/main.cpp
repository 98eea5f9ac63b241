// mistvale: runs a game folder headless.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/BootConfig.h"
#include "app/RunOptions.h"
#include "app/Runner.h"
#include "app/ShellTypes.h"
#include "app/ApiText.h"

namespace {

// CLI11's own range check prints the largest double as its bound; say it plainly.
const CLI::Validator kPositive(
    [](std::string& text) -> std::string {
        double v = 0;
        // The comparison is written as !(v > 0) so that NaN fails as well as zero and negative
        // numbers; v <= 0 would let NaN through.
        if (!CLI::detail::lexical_cast(text, v) || !(v > 0)) return "must be a positive number, got '" + text + "'";
        // For a CLI11 validator an empty string means the value is accepted, and other text is the
        // error to show.
        return {};
    },
    "POSITIVE");

}  // namespace

// Builds the command line, checks it and then either prints the script API or runs the game. Bad
// input of every kind handled here ends with exit code 2, any other standard exception out of the
// run with 3, and a run that finishes gives back RunGame's own code.
int main(int argc, char** argv) {
    using namespace mv;
    // Registration comes before both subcommands, since the api text is printed from the registry.
    RegisterShellTypes();

    // This has to stay ahead of the read of argv[1] below.
    if (argc < 2) {
        std::fprintf(stderr, "mistvale: no game folder given: mistvale GAME [options] (see mistvale run --help)\n");
        return 2;
    }
    // "mistvale GAME ..." is short for "mistvale run GAME ...", whatever order the
    // options and GAME come in.
    std::vector<char*> args(argv, argv + argc);
    // A writable array, because args holds char* and a string literal does not convert to that. It
    // is static, so the pointer stays good for as long as args is used.
    static char kRun[] = "run";
    // Only the first word decides. "mistvale --frames 10 game" becomes "mistvale run --frames 10
    // game", while a first word of run or api is taken as the subcommand; a game folder with such
    // a name can be given as ./run.
    const std::string first = argv[1];
    if (first != "run" && first != "api" && first != "--help" && first != "-h" && first != "--version")
        args.insert(args.begin() + 1, kRun);

    CLI::App app{"mistvale: the Mistvale game shell. Runs a game folder's scenes and Lua scripts headless."};
    app.set_version_flag("--version", std::string("mistvale ") + MV_VERSION);
    // Exactly one subcommand must be given, so once parsing succeeds, a command line that did not
    // choose api chose run.
    app.require_subcommand(1);
    app.footer("mistvale GAME [options] is short for mistvale run GAME [options]; options may come before or after "
               "GAME.\nmistvale run --help lists the options and the settings --set accepts.");

    RunOptions opt;
    std::string keys;
    // Each key starts its own indented line, so the list can follow directly on the footer's
    // heading.
    for (const auto& k : BootConfig::KnownKeys()) keys += "\n  " + k;
    auto* run = app.add_subcommand("run", "Run the game in GAME (a folder with boot.json, Scenes/, Resources/, scriptroot/).");
    run->footer("Settings for --set (the boot component's fields and the deployment settings):" + keys);
    run->add_option("GAME", opt.gameDir, "the game folder")->required();
    run->add_option("--data", opt.dataDir,
                    "the app's writable folder (persistent data, settings store); "
                    "default: the user's data folder + /mistvale/ + the game's name");
    run->add_option("--platform", opt.platform, "the platform to behave as")
        ->check(CLI::IsMember({"desktop", "android", "ios"}));
    run->add_option("--package", opt.packageFile,
                    "with --platform android: the install package (a ZIP whose assets/ folder is the streaming "
                    "folder); default: GAME/build/android.apk");
    run->add_option("--set", opt.sets, "override a setting of boot.json: NAME=VALUE (repeatable)");
    run->add_option("--frames", opt.frames, "stop after N frames (as an application quit)")->check(kPositive);
    run->add_option("--seconds", opt.seconds, "stop after S seconds of game time (as an application quit)")
        ->check(kPositive);
    run->add_flag("--fixed-step", opt.fixedStep,
                  "advance game time by exactly one frame per step, without sleeping");
    run->add_option("--fps", opt.fps, "target frame rate (the game may change it)")->check(CLI::Range(1, 1000));
    run->add_option("--log", opt.logFile, "also write the log to FILE");
    run->add_option("--sdk", opt.sdkScript,
                    "a JSON script of how the simulated channel SDK answers (default: it initialises and "
                    "logs in a test user)");
    run->add_option("--sdk-record", opt.sdkRecord, "write every call the shell makes to the SDK to FILE, as JSON lines");
    run->add_flag("--report-assets", opt.reportAssets,
                  "at quit, print one line per asset bundle still loaded, with who holds it");
    run->add_option("--audio-out", opt.audioOut,
                    "write the mixed sound to FILE.wav (16-bit stereo, 44100 Hz), mixed headless as fast as the run goes");
    run->add_option("--audio", opt.audioDriver,
                    "where sound goes: record (headless; the default) or openal (the sound card; the default with "
                    "--window; without a card the run goes on headless)")
        ->check(CLI::IsMember({"record", "openal"}));
    run->add_flag("--window", opt.window, "draw in a window (SDL2, OpenGL ES 3.0) and take its mouse, touch and keys");
    // These hold the raw text until parsing is over and are turned into frame numbers and sizes
    // afterwards. CLI11 writes through references to them, so they must outlive the parse call.
    std::vector<std::string> snapshots, dumps;
    std::string screen;
    run->add_option("--snapshot", snapshots, "write frame N as a PNG: N=FILE.png (repeatable; draws with OpenGL ES)");
    run->add_option("--dump-frame", dumps,
                    "write what frame N drew as JSON: N=FILE.json (repeatable; every draw with its material, "
                    "properties, sorting and stencil)");
    run->add_option("--screen", screen, "the screen size in pixels, WxH (default 1280x720)");
    run->add_option("--input", opt.inputFile,
                    "replay an input script: JSON lines of pointer, touch, key and text events at frame numbers or "
                    "times (docs/game-folder.md)");
    run->add_option("--record-input", opt.recordInputFile,
                    "write every input event the run takes up to FILE, in the input-script format (replays exactly "
                    "with --input and --fixed-step)");
    auto* api = app.add_subcommand("api", "Print every class, member and native library scripts can use, from the registry.");

    try {
        // The count comes from args, not argc, so that it includes an inserted "run".
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 reports help and version requests as parse errors with exit code 0, and app.exit
        // prints their text.
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // Bad input is one line and the exit code of every other bad input.
        std::fprintf(stderr, "mistvale: %s\n", e.what());
        return 2;
    }
    // Checked before either subcommand acts, so a malformed frame or screen option stops the
    // program before a game is started.
    try {
        for (const auto& s : snapshots) opt.snapshots.push_back(ParseFrameFile("--snapshot", s));
        for (const auto& d : dumps) opt.dumps.push_back(ParseFrameFile("--dump-frame", d));
        // Without --screen the size already in RunOptions stands.
        if (!screen.empty()) ParseScreen(screen, opt.screenWidth, opt.screenHeight);
    } catch (const BootError& e) {
        std::fprintf(stderr, "mistvale: %s\n", e.what());
        return 2;
    }
    if (api->parsed()) {
        std::fputs(ApiText().c_str(), stdout);
        return 0;
    }
    try {
        // Handlers are tried in order, so BootError has to come before the general one to keep
        // exit code 2 for bad input.
        return RunGame(opt);
    } catch (const BootError& e) {
        std::fprintf(stderr, "mistvale: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mistvale: %s\n", e.what());
        return 3;
    }
}
