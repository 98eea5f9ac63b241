/*
 * Connects a TcpClient to a game server child process and reads the socket options back from the
 * kernel, so it checks what the system applied and not what the client was asked for.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/TcpClient.h"
#include "support/GameServerProcess.h"

namespace mv {
namespace {

int IntOption(int fd, int level, int name) {
    // Stays -1 if the query fails, which no caller accepts as a value.
    int v = -1;
    socklen_t n = sizeof v;
    EXPECT_EQ(::getsockopt(fd, level, name, &v, &n), 0);
    return v;
}

long SendTimeoutMs(int fd) {
    timeval tv{};
    socklen_t n = sizeof tv;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &n), 0);
    // The kernel splits the time: 1500 ms comes back as 1 s and 500000 us, which add up to 1000 +
    // 500.
    return tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

TEST(TcpClient, ConnectsWithNoDelayBuffersAndTheSendTimeout) {
    test::GameServerProcess server;
    ASSERT_TRUE(server.ok());
    TcpClient client;
    int error = 0;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), &error)) << error;
    const int fd = client.NativeHandle();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    // The system reports what it reserved for the asked size (Linux doubles it).
    EXPECT_GE(IntOption(fd, SOL_SOCKET, SO_SNDBUF), TcpClient::kBufferBytes);
    EXPECT_GE(IntOption(fd, SOL_SOCKET, SO_RCVBUF), TcpClient::kBufferBytes);
    EXPECT_EQ(SendTimeoutMs(fd), 5000);
    client.SetSendTimeout(1500);
    EXPECT_EQ(SendTimeoutMs(fd), 1500);
    client.Close();
}

}  // namespace
}  // namespace mv
