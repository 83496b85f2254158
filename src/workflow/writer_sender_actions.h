#pragma once

#include "core/base/clock.h"
#include "core/base/scan_entry.h"
#include "platform/platform_services.h"
#include "records/rule_action.h"

#include <QFuture>
#include <QString>

struct MailServer;
struct MailMessage;

// Starts a writer, sender or system action. The part that must happen before
// the chain goes on (resolving templates, the text and CSV appends, the start of
// a program) is done here; the slow part (the Excel rewrite, the database insert,
// the e-mail, the TCP and serial transfer) continues in the background. Failures
// are swallowed. Actions of other kinds are ignored.
//
// Templates are resolved with the scan and `value`, never with named outputs. `clock`
// dates what is sent (the e-mail's Date header).
void startWriterSenderAction(const RuleAction &action, const QString &value, const ScanEntry &scan,
                             const PlatformServices &services,
                             const Clock &clock = Clock::system());

// The server and message an e-mail action sends: port 465 means TLS from the
// first byte; `password` is the action's, or the one filed in `credentials`.
std::pair<MailServer, MailMessage> mailFor(const QString &actionId, const SendEmailAction &action,
                                           const QString &subject, const QString &body,
                                           CredentialStore *credentials);

// The INSERT statement of a database insert action with one `?` per column, and
// the values bound to them (a missing template gives the empty text).
std::pair<QString, QStringList> insertStatement(const DatabaseInsertAction &action,
                                                const QStringList &resolvedTemplates);

// Blocks until the background work started so far (workbook rewrites, inserts,
// e-mails) has finished. For shutdown and tests.
void waitForWriterSenderWork();
