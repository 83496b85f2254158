#include "workflow/writer_sender_actions.h"

#include "workflow/action_kinds.h"
#include "workflow/file_appenders.h"
#include "workflow/lookup_actions.h"
#include "workflow/odbc_connection.h"
#include "workflow/program_launcher.h"
#include "workflow/smtp_mailer.h"
#include "workflow/tcp_sender.h"
#include "workflow/template_resolver.h"
#include "workflow/xlsx_append.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// Workbook rewrites run one after the other, so two runs never interleave inside
// one read-modify-write of the same file.
QThreadPool *workbookPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// Inserts and e-mails wait on the network for up to a minute; they get threads
// of their own so they cannot hold up the rest of the station's background work.
QThreadPool *senderPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

struct Starter {
    const QString &actionId;
    const QString &value;
    const ScanEntry &scan;
    const PlatformServices &services;
    const Clock &clock;

    QString resolve(const QString &text) const { return resolveTemplate(text, value, scan); }

    QStringList resolveAll(const QStringList &texts) const
    {
        QStringList out;
        out.reserve(texts.size());
        for (const QString &text : texts) {
            out.append(resolve(text));
        }
        return out;
    }

    void operator()(const AppendToFileAction &action) const
    {
        const QString path = action.filePath.trimmed();
        if (!path.isEmpty()) {
            appendLineToTextFile(path, resolve(action.templateText));
        }
    }

    void operator()(const AppendToCsvAction &action) const
    {
        const QString path = action.filePath.trimmed();
        if (!path.isEmpty()) {
            appendToCsvFile(path, action.headers, action.writeHeader, resolveAll(action.templates));
        }
    }

    void operator()(const AppendToExcelAction &action) const
    {
        const QString path = action.filePath.trimmed();
        if (path.isEmpty()) {
            return;
        }
        const QString sheet =
            action.sheetName.isEmpty() ? QStringLiteral("Sheet1") : action.sheetName;
        const QStringList header = action.writeHeader ? action.headers : QStringList();
        const QStringList row = resolveAll(action.templates);
        workbookPool()->start(
            [path, sheet, header, row] { appendRowToWorkbook(path, sheet, header, row); });
    }

    void operator()(const DatabaseInsertAction &action) const
    {
        if (action.connectionString.isEmpty() || action.tableName.isEmpty() ||
            action.columnNames.isEmpty()) {
            return;
        }
        const auto [sql, values] = insertStatement(action, resolveAll(action.columnTemplates));
        const QString connection = odbcConnectionString(action.dbType, action.connectionString);
        senderPool()->start([connection, sql, values] { odbcFirstValue(connection, sql, values); });
    }

    void operator()(const TcpSendAction &action) const
    {
        const QString host = action.host.trimmed();
        if (host.isEmpty() || action.port < 1 || action.port > 65535) {
            return;
        }
        QString text = resolve(action.templateText);
        if (action.appendNewline) {
            text += u'\n';
        }
        sendOverTcp(host, static_cast<quint16>(action.port), text.toUtf8());
    }

    void operator()(const SerialPortSendAction &action) const
    {
        const QString port = action.portName.trimmed();
        if (port.isEmpty() || services.serial == nullptr || action.baudRate < 1 ||
            action.baudRate > std::numeric_limits<qint32>::max()) {
            return;
        }
        QString text = resolve(action.templateText);
        if (action.appendNewline) {
            text += u'\n';
        }
        services.serial->write(port, static_cast<qint32>(action.baudRate), text.toUtf8());
    }

    void operator()(const SendEmailAction &action) const
    {
        if (action.smtpHost.isEmpty() || action.toAddress.isEmpty()) {
            return;
        }
        auto mail = mailFor(actionId, action, resolve(action.subject), resolve(action.body),
                            services.credentials);
        senderPool()->start([mail = std::move(mail), date = clock.now().toLocal().toDateTime()] {
            sendMail(mail.first, mail.second, date);
        });
    }

    void operator()(const RunExecutableAction &action) const
    {
        const QString program = action.executablePath.trimmed();
        if (!program.isEmpty()) {
            launchProgram(
                program, action.arguments, [this](const QString &text) { return resolve(text); },
                action.waitForExit);
        }
    }

    void operator()(const PlaySoundAction &action) const
    {
        const QString path = action.filePath.trimmed();
        if (!path.isEmpty() && services.sound != nullptr) {
            services.sound->playFile(path);
        }
    }

    void operator()(const BeepAction &action) const
    {
        if (services.sound != nullptr) {
            services.sound->beep(
                static_cast<int>(std::clamp<qint64>(action.frequency, 1, 100000)),
                static_cast<int>(std::clamp<qint64>(action.durationMs, 1, 600000)));
        }
    }

    void operator()(const ToastNotificationAction &action) const
    {
        if (services.notifier != nullptr) {
            services.notifier->notify(resolve(action.title), resolve(action.message));
        }
    }

    void operator()(const CopyToClipboardAction &action) const
    {
        if (services.clipboard != nullptr) {
            services.clipboard->setText(resolve(action.templateText));
        }
    }

    // Every other kind runs in the chain itself.
    template <typename Kind>
    requires ValueKind<Kind> || WaitedKind<Kind> || BranchKind<Kind>
    void operator()(const Kind &) const {}
};

} // namespace

void startWriterSenderAction(const RuleAction &action, const QString &value, const ScanEntry &scan,
                             const PlatformServices &services, const Clock &clock)
{
    std::visit(Starter{action.id, value, scan, services, clock}, action.kind);
}

std::pair<MailServer, MailMessage> mailFor(const QString &actionId, const SendEmailAction &action,
                                           const QString &subject, const QString &body,
                                           CredentialStore *credentials)
{
    MailServer server;
    server.host = action.smtpHost;
    server.port = static_cast<int>(action.smtpPort);
    server.implicitTls = action.smtpPort == 465;
    server.requireTls = action.useTls;
    server.username = action.username;
    server.password = action.password;
    if (server.password.isEmpty() && credentials != nullptr) {
        server.password = credentials->read(emailPasswordKey(actionId));
    }

    MailMessage message;
    message.from = action.fromAddress.isEmpty() ? action.username : action.fromAddress;
    for (const QString &piece : action.toAddress.split(u',')) {
        const QString address = piece.trimmed();
        if (!address.isEmpty()) {
            message.to.append(address);
        }
    }
    message.subject = subject;
    message.body = body;
    return {server, message};
}

std::pair<QString, QStringList> insertStatement(const DatabaseInsertAction &action,
                                                const QStringList &resolvedTemplates)
{
    QStringList columns;
    QStringList markers;
    QStringList values;
    const bool sqlServer = action.dbType == u"sqlserver";
    for (qsizetype i = 0; i < action.columnNames.size(); ++i) {
        columns.append(sqlServer ? u'[' + action.columnNames[i] + u']' : action.columnNames[i]);
        markers.append(QStringLiteral("?"));
        values.append(resolvedTemplates.value(i));
    }
    const QString table = sqlServer ? u'[' + action.tableName + u']' : action.tableName;
    return {QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(u','), markers.join(u',')),
            values};
}

void waitForWriterSenderWork()
{
    workbookPool()->waitForDone();
    senderPool()->waitForDone();
}
