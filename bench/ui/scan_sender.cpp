#include "scan_sender.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int sendScans(int port, int count, double seconds, const std::string &batch)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    int ok = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto spanUs = static_cast<long long>(seconds * 1'000'000);
    std::string buffer;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * spanUs / count));
        const std::string body =
            R"({"batchName":")" + batch + R"(","rawValue":"http-)" + std::to_string(i) +
            R"(","symbology":"QR","deviceName":"Bench phone","deviceId":"bench-1"})";
        const std::string request = "POST /api/scans HTTP/1.1\r\nHost: localhost\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            break;
        }
        // Read one whole response: head, then Content-Length bytes of body.
        for (;;) {
            const size_t headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const size_t lengthAt = buffer.find("Content-Length: ");
                const size_t length =
                    lengthAt < headEnd ? std::stoul(buffer.substr(lengthAt + 16)) : 0;
                if (buffer.size() >= headEnd + 4 + length) {
                    ok += buffer.compare(0, 12, "HTTP/1.1 200") == 0;
                    buffer.erase(0, headEnd + 4 + length);
                    break;
                }
            }
            char chunk[4096];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(fd);
                return ok;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}
