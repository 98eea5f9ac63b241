#pragma once
// A child process serving a folder over HTTP on 127.0.0.1 with fault injection
// (tests/support/http_fault_server.py lists the routes). Stopped by its pid.
#include <string>
#include <sys/types.h>

namespace mv::test {

class HttpFaultServer {
public:
    explicit HttpFaultServer(const std::string& root);
    ~HttpFaultServer();
    HttpFaultServer(const HttpFaultServer&) = delete;
    HttpFaultServer& operator=(const HttpFaultServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    // How often `path` (relative to the root) was requested so far.
    int Hits(const std::string& path) const;
    void Open(const std::string& key) const;  // releases /gate/KEY/...
    void Step(const std::string& key) const;  // releases one piece of /step/KEY/...

private:
    std::string Control(const std::string& path) const;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace mv::test
