/*
 * Runs a Python server as a child process and steers it from a test through blocking GET requests
 * to its control paths.
 */
#include "support/HttpFaultServer.h"

#include "engine/io/WebRequest.h"

namespace mv::test {

std::vector<std::string> HttpFaultServer::Argv(const Options& o) {
    std::vector<std::string> args = {"python3", std::string(MV_SOURCE_DIR) + "/tests/support/http_fault_server.py",
                                     "--root", o.root};
    // The key is passed only along with a certificate; a key on its own is ignored.
    if (!o.cert.empty()) args.insert(args.end(), {"--cert", o.cert, "--key", o.key});
    return args;
}

HttpFaultServer::HttpFaultServer(const Options& options) : server_(Argv(options)) {}

std::string HttpFaultServer::Url(const std::string& path, const std::string& scheme) const {
    return scheme + "://" + Host() + path;
}

std::string HttpFaultServer::Control(const std::string& path) const {
    return WebRequest::GetSync(Url(path)).body;
}

int HttpFaultServer::Hits(const std::string& path) const {
    std::string n = Control("/_hits/" + path);
    // An empty answer gives -1, which keeps it apart from a real count of 0.
    return n.empty() ? -1 : std::stoi(n);
}

void HttpFaultServer::Open(const std::string& key) const { Control("/_open/" + key); }
void HttpFaultServer::Step(const std::string& key) const { Control("/_step/" + key); }

}  // namespace mv::test
