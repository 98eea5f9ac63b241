/*
 * Puts together the server's command line, with the binary taken from the build folder and the
 * caller's arguments placed after the port option, and hands it to ServerProcess.
 */
#include "support/GameServerProcess.h"

namespace mv::test {

std::string GameServerProcess::BinaryPath() { return std::string(MV_BINARY_DIR) + "/tools/gameserver/mv-gameserver"; }

std::vector<std::string> GameServerProcess::Argv(std::vector<std::string> args) {
    std::vector<std::string> all{BinaryPath(), "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

GameServerProcess::GameServerProcess(std::vector<std::string> args) : server_(Argv(std::move(args))) {}

}  // namespace mv::test
