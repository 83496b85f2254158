#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// A client that opens many connections to a loopback port and never sends
// anything on them; the connects are not waited for. Header-only so tests and
// benchmarks share it.
namespace vzpeers {

// Connections that never send anything, opened without waiting for the server.
class IdleFlood {
public:
    IdleFlood(std::uint16_t port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                break;
            }
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            m_sockets.push_back(fd);
        }
    }
    ~IdleFlood() { close(); }
    IdleFlood(const IdleFlood &) = delete;
    IdleFlood &operator=(const IdleFlood &) = delete;

    void close()
    {
        for (const int fd : m_sockets) {
            ::close(fd);
        }
        m_sockets.clear();
    }
    int size() const { return static_cast<int>(m_sockets.size()); }

private:
    std::vector<int> m_sockets;
};

} // namespace vzpeers
