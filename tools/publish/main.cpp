// mv-publish GAME VERSION OUT: the update server's folder for VERSION and the
// install package (docs/tools.md).
#include <CLI/CLI.hpp>
#include <cstdio>

#include "Publish.h"

// Exit codes: 0 for success or help, 1 when the publish fails, 2 for a bad command line.
int main(int argc, char** argv) {
    mv::publish::Options o;
    CLI::App app{"mv-publish: writes the update server's folder for a version of a game and its install package."};
    app.add_option("GAME", o.gameDir, "the game folder")->required()->check(CLI::ExistingDirectory);
    app.add_option("VERSION", o.version, "the version to publish, like 1.4.12")->required();
    app.add_option("OUT", o.outDir, "where to write server/ and package/")->required();
    app.add_option("--min-version", o.minVersion,
                   "the lowest version a hot update may still bring up to date (hard_version.txt); "
                   "default: keep the server's, or VERSION on a first publish");
    // The check runs while parsing, so a folder that doesn't exist ends with exit code 2, before
    // Run has removed or written anything.
    app.add_option("--bundles", o.bundlesDir, "mv-pack's output folder (asset bundles, manifest, lists)")
        ->check(CLI::ExistingDirectory);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a help request as an exception too, with exit code 0. app.exit prints the
        // help text and returns that 0; real errors go on to the one-line message below.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "mv-publish: %s\n", e.what());
        return 2;
    }
    mv::publish::Result r;
    std::string error;
    // `r` is filled in as Run proceeds, so its counts and paths are complete only after a true
    // return.
    if (!mv::publish::Run(o, r, error)) {
        std::fprintf(stderr, "mv-publish: %s\n", error.c_str());
        return 1;
    }
    std::printf("published %s: %d Lua files, %d bundles\n  server folder: %s\n  install package: %s\n",
                o.version.c_str(), r.luaFiles, r.bundles, r.serverDir.c_str(), r.packageDir.c_str());
    return 0;
}
