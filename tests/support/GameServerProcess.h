#pragma once
// Runs tools/gameserver (mv-gameserver) as a child process on 127.0.0.1 with a port
// the OS picks, and stops it by its process id.
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace mv::test {

class GameServerProcess {
public:
    explicit GameServerProcess(std::vector<std::string> args = {});

    bool ok() const { return server_.ok(); }
    int port() const { return server_.port(); }
    // "listening 127.0.0.1:PORT"
    const std::string& firstLine() const { return server_.firstLine(); }
    void Stop() { server_.Stop(); }

    static std::string BinaryPath();

private:
    static std::vector<std::string> Argv(std::vector<std::string> args);
    ServerProcess server_;
};

}  // namespace mv::test
