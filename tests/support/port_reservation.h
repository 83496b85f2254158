#pragma once

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vztest {

// A free port kept for one test. The socket is bound with SO_REUSEADDR but never
// listens: the system gives the port to no socket that asks for any free port,
// so parallel tests cannot take it, while a server of this test that listens with
// SO_REUSEADDR (as Qt's and Python's servers do) can still bind it.
class PortReservation {
public:
    PortReservation()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~PortReservation() { ::close(m_socket); }
    PortReservation(const PortReservation &) = delete;
    PortReservation &operator=(const PortReservation &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace vztest
