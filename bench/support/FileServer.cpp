/*
 * Serves files under a root folder over loopback HTTP. The constructor opens the listening socket
 * and starts the accept thread, which gives each connection a thread running Serve. The client
 * sockets and their threads are shared with the destructor under the mutex, and the sockets stay
 * open until the destructor closes them.
 */
#include "support/FileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv::bench {

FileServer::FileServer(std::string root) : root_(std::move(root)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 128);
    // The port was left at 0 for bind, so the kernel picked a free one; getsockname reads back
    // which.
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { Accept(); });
}

FileServer::~FileServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Once the accept thread has ended, no client can be added, so the lists below are complete.
    accept_.join();
    std::lock_guard lock(mu_);
    // Shutdown makes a blocked recv return, which lets Serve finish and be joined. The descriptors
    // are closed only after the joins, so no thread can use a number that has been handed out
    // again.
    for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    for (int c : clients_) ::close(c);
}

std::string FileServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void FileServer::Accept() {
    while (!stop_) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard lock(mu_);
        clients_.push_back(c);
        threads_.emplace_back([this, c] { Serve(c); });
    }
}

void FileServer::Serve(int c) {
    std::string in;
    char buf[4096];
    for (;;) {
        size_t end;
        // Bytes read past one request stay in the buffer and start the next, so pipelined requests
        // work.
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
        }
        std::string head = in.substr(0, end);
        in.erase(0, end + 4);
        size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters "/a".
        std::string path = head.substr(sp + 1, sp2 - sp - 1);
        path = path.substr(0, path.find('?'));
        int f = path.find("..") == std::string::npos ? ::open((root_ + path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        struct stat st {};
        // A directory can be opened read-only too, hence the check for a regular file.
        if (f < 0 || fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
            std::string r = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            ::send(c, r.data(), r.size(), MSG_NOSIGNAL);
            if (f >= 0) ::close(f);
            continue;
        }
        std::string r = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n\r\n";
        // MSG_MORE holds the head back for the body; with no body it would wait 200 ms.
        ::send(c, r.data(), r.size(), MSG_NOSIGNAL | (st.st_size > 0 ? MSG_MORE : 0));
        off_t off = 0;
        while (off < st.st_size)
            if (::sendfile(c, f, &off, static_cast<size_t>(st.st_size - off)) <= 0) break;
        ::close(f);
    }
}

}  // namespace mv::bench
