#pragma once
// A child process serving a folder over HTTP (or HTTPS) on 127.0.0.1 with fault
// injection (tests/support/http_fault_server.py lists the routes). Stopped by its pid.
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace mv::test {

class HttpFaultServer {
public:
    struct Options {
        std::string root = ".";  // the folder the file routes serve
        std::string cert, key;   // PEM files: serve HTTPS instead of HTTP
    };
    explicit HttpFaultServer(const std::string& root) : HttpFaultServer(Options{root, {}, {}}) {}
    explicit HttpFaultServer(const Options& options);

    bool ok() const { return server_.ok(); }
    int port() const { return server_.port(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port()); }
    // "http://127.0.0.1:PORT" + path (or another scheme, "https", "HTTPS").
    std::string Url(const std::string& path, const std::string& scheme = "http") const;
    // How often `path` (relative to the root) was requested so far.
    int Hits(const std::string& path) const;
    void Open(const std::string& key) const;  // releases /gate/KEY/...
    void Step(const std::string& key) const;  // releases one piece of /step/KEY/...

private:
    static std::vector<std::string> Argv(const Options& options);
    std::string Control(const std::string& path) const;
    ServerProcess server_;
};

}  // namespace mv::test
