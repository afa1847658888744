// A plain TCP peer on loopback inside the test process: it listens at once
// (so a client can connect before it accepts) and talks through the
// accepted connection.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class PlainPeer {
public:
    PlainPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        port = ntohs(address.sin_port);
    }

    ~PlainPeer()
    {
        CloseConnection();
        close(listener);
    }

    PlainPeer(const PlainPeer&) = delete;
    PlainPeer& operator=(const PlainPeer&) = delete;

    int Port() const { return port; }

    void Accept() { connection = accept(listener, nullptr, nullptr); }

    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    // Reads exactly count bytes.
    std::string Receive(std::size_t count) const
    {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = recv(connection, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }

    void CloseConnection()
    {
        if (connection >= 0)
            close(connection);
        connection = -1;
    }

    // A port on loopback where nothing listens (this one, once closed).
    static int ClosedPort()
    {
        PlainPeer peer;
        return peer.Port();
    }

private:
    int listener = -1;
    int connection = -1;
    int port = 0;
};
