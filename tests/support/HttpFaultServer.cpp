#include "support/HttpFaultServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "engine/io/WebRequest.h"

extern char** environ;

namespace mv::test {

HttpFaultServer::HttpFaultServer(const std::string& root) {
    std::vector<std::string> args = {"python3", std::string(MV_SOURCE_DIR) + "/tests/support/http_fault_server.py",
                                      "--root", root};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    FILE* f = fdopen(fds[0], "r");
    char line[64] = {};
    if (f && fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &port_);
    if (f) fclose(f);
}

HttpFaultServer::~HttpFaultServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string HttpFaultServer::Url(const std::string& path) const { return "http://" + Host() + path; }

std::string HttpFaultServer::Control(const std::string& path) const {
    return WebRequest::GetSync(Url(path)).body;
}

int HttpFaultServer::Hits(const std::string& path) const {
    std::string n = Control("/_hits/" + path);
    return n.empty() ? -1 : std::stoi(n);
}

void HttpFaultServer::Open(const std::string& key) const { Control("/_open/" + key); }
void HttpFaultServer::Step(const std::string& key) const { Control("/_step/" + key); }

}  // namespace mv::test
