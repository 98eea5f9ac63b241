#pragma once
// Runs tools/gameserver (mv-gameserver) as a child process on 127.0.0.1 with a port
// the OS picks, and stops it by its process id.
#include <sys/types.h>

#include <string>
#include <vector>

namespace mv::test {

class GameServerProcess {
public:
    explicit GameServerProcess(std::vector<std::string> args = {});
    ~GameServerProcess();
    GameServerProcess(const GameServerProcess&) = delete;
    GameServerProcess& operator=(const GameServerProcess&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& firstLine() const { return firstLine_; }
    void Stop();

    static std::string BinaryPath();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string firstLine_;
};

}  // namespace mv::test
