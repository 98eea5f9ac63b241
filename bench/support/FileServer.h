#pragma once
// A small keep-alive static file server on 127.0.0.1 for the download benchmarks: a
// thread per connection, the head sent with MSG_MORE and the body with sendfile, so
// the clients measured, not the server, set the pace. GET only; the query string is
// ignored; a path with ".." or a missing file answers 404.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mv::bench {

class FileServer {
public:
    explicit FileServer(std::string root);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;

private:
    void Accept();
    void Serve(int client);

    std::string root_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_;
    std::mutex mu_;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;
};

}  // namespace mv::bench
