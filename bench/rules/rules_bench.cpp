// Throughput of the rule engine: a chain of value actions, and scans whose
// workflows wait on a slow loopback HTTP service (their waits must overlap).

#include "workflow/rule_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

ScanEntry scanOf(int n)
{
    ScanEntry scan;
    scan.id = QStringLiteral("scan-%1").arg(n);
    scan.rawValue = QStringLiteral("  ab-%1\t12-345 ").arg(n);
    scan.symbology = QStringLiteral("CODE128");
    scan.deviceName = QStringLiteral("Bench");
    return scan;
}

Workflow valueWorkflow()
{
    const auto m = [](ManipulateOp op, const char *p1 = "", const char *p2 = "") {
        return RuleAction(ManipulateAction{op, QString::fromUtf8(p1), QString::fromUtf8(p2)});
    };
    IfAction branch;
    branch.condition = {IfConditionField::matched, IfOperator::equals, QStringLiteral("true")};
    branch.thenActions = {m(ManipulateOp::append, "-ok")};
    branch.elseActions = {m(ManipulateOp::append, "-no")};
    return Workflow(
        QStringLiteral("values"), newUuid(), true,
        {m(ManipulateOp::trim), m(ManipulateOp::uppercase), m(ManipulateOp::replaceChar, "9", " "),
         m(ManipulateOp::removePrefix, "AB-"), m(ManipulateOp::replace, "-", "/"),
         m(ManipulateOp::prepend, "X"), m(ManipulateOp::substring, "2", "20"),
         RuleAction(StringEvalAction{IfConditionField::value, StringOperator::contains,
                                     QStringLiteral("[symbology]"), false}),
         RuleAction(RegexEvalAction{QStringLiteral("(\\d+)/(\\d+)"), true}), RuleAction(branch)});
}

// Runs `scans` scans through the engine and waits until every run has reported.
double runScans(RuleEngine &engine, const Workflow &workflow, int scans, bool traced)
{
    int outputs = 0;
    TraceRecorder traces;
    int traceCount = 0;
    if (traced) {
        traces = [&traceCount](const TraceEntry &) { ++traceCount; };
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < scans; ++i) {
        engine.evaluateAll(
            {workflow}, scanOf(i), std::nullopt, traces,
            [&outputs](const QString &, const QString &, const QString &) { ++outputs; });
    }
    while (engine.runsInProgress() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (outputs != scans) {
        std::fprintf(stderr, "expected %d outputs, got %d\n", scans, outputs);
    }
    return seconds;
}

// Answers every request after a fixed delay, keeping connections open.
class SlowServer : public QObject {
public:
    explicit SlowServer(int delayMs) : m_delayMs(delayMs)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                ++connections;
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            buffer.remove(0, end + 4);
            QTimer::singleShot(m_delayMs, socket, [socket] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 2\r\n\r\nok");
            });
        }
    }

    int m_delayMs;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RuleEngine engine;

    const Workflow values = valueWorkflow();
    const int actions = 10;
    runScans(engine, values, 2000, false); // warm-up
    const int scans = 100000;
    // The cost of scheduling a scan's run with no actions, to tell it apart from
    // the cost of the actions themselves.
    const Workflow empty(QStringLiteral("empty"));
    const double base = runScans(engine, empty, scans, false);
    std::printf("empty workflow: %d scans in %.3f s: %.0f scans/s (%.2f us per scan)\n", scans,
                base, scans / base, base * 1e6 / scans);
    for (bool traced : {false, true}) {
        const double s = runScans(engine, values, scans, traced);
        std::printf("value chain (%s): %d scans x %d actions in %.3f s: %.0f scans/s, "
                    "%.2f us per action (%.2f us without the scan's scheduling)\n",
                    traced ? "traced" : "untraced", scans, actions, s, scans / s,
                    s * 1e6 / (double(scans) * actions),
                    (s - base) * 1e6 / (double(scans) * actions));
    }

    const int delayMs = 100;
    SlowServer server(delayMs);
    HttpRequestAction request;
    request.urlTemplate = QStringLiteral("http://127.0.0.1:%1/item/[value]").arg(server.port());
    const Workflow waiting(QStringLiteral("http"), newUuid(), true, {RuleAction(request)});
    const int waitingScans = 1000;
    const double s = runScans(engine, waiting, waitingScans, false);
    std::printf("waiting chain: %d scans each waiting %d ms on loopback HTTP in %.2f s "
                "(%.1f s if the waits added up; %.0fx overlap, %d connections, %.0f scans/s)\n",
                waitingScans, delayMs, s, waitingScans * delayMs / 1000.0,
                waitingScans * delayMs / 1000.0 / s, server.connections, waitingScans / s);
    return 0;
}
