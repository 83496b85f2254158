#include "station_process.h"

#include "core/videzer_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// One GET /api/ping on a fresh connection; true when it was answered 200.
bool pingAnswered(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const char request[] = "GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Connection: close\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, 0) ==
            static_cast<ssize_t>(sizeof request - 1)) {
            char reply[64] = {};
            const ssize_t got = ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL);
            ok = got > 12 && std::strncmp(reply, "HTTP/1.1 200", 12) == 0;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

StationProcess::StationProcess(QString executable, QString home)
    : m_executable(std::move(executable)), m_home(std::move(home))
{
    m_port = freeLoopbackPort();
    VidezerDatabase db(QDir(m_home).filePath(QStringLiteral("data/videzer.db")));
    db.open();
    db.setSetting(QStringLiteral("port"), QString::number(m_port));
}

StationProcess::~StationProcess()
{
    if (m_pid > 0) {
        stopAndPeakMiB();
    }
}

double StationProcess::startAndTimeFirstAnswer(int timeoutMs)
{
    // Headless, on our data folder, whatever the calling shell has set.
    const auto replaced = [](const std::string &entry) {
        for (const char *name :
             {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VIDEZER_HOME="}) {
            if (entry.rfind(name, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        if (!replaced(*e)) {
            env.emplace_back(*e);
        }
    }
    env.push_back("VIDEZER_HOME=" + m_home.toStdString());
    std::vector<char *> envp;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = m_executable.toStdString();
    char *argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    m_pid = pid;
    while (timer.elapsed() < timeoutMs) {
        if (pingAnswered(m_port)) {
            return static_cast<double>(timer.nsecsElapsed()) / 1e6;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = 0;
            return -1;
        }
        ::usleep(2000);
    }
    return -1;
}

double StationProcess::stopAndPeakMiB()
{
    if (m_pid <= 0) {
        return 0;
    }
    ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(static_cast<pid_t>(m_pid), &status, 0, &usage);
    m_pid = 0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
