#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

// A client that opens many connections to a loopback port and never sends
// anything on them; the connects are not waited for. Header-only so tests and
// benchmarks share it.
namespace vzpeers {

// Connections that never send anything, opened without waiting for the server.
class IdleFlood {
public:
    IdleFlood(std::uint16_t port, int count) : m_port(port) { open(count); }

    // Opens count more connections; false when the test ran out of descriptors.
    bool open(int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                return false;
            }
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            m_sockets.push_back(fd);
        }
        return true;
    }

    // Whether every connect has ended, one way or the other (none still waits
    // for the server's handshake).
    bool waitUntilSettled(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<pollfd> polled;
        polled.reserve(m_sockets.size());
        for (const int fd : m_sockets) {
            polled.push_back({fd, POLLOUT, 0});
        }
        for (;;) {
            ::poll(polled.data(), polled.size(), 0);
            bool settled = true;
            for (const pollfd &p : polled) {
                settled = settled && p.revents != 0;
            }
            if (settled) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    std::uint16_t m_port;
    std::vector<int> m_sockets;
};

} // namespace vzpeers
