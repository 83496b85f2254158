#include "ui/workflows/editors/sender_editors.h"

#include <QFontDatabase>

namespace {

constexpr int kMethodWidth = 100;
constexpr int kContentTypeWidth = 240;
constexpr int kBaudRateWidth = 120;

} // namespace

HttpRequestEditor::HttpRequestEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    const QStringList methods{QStringLiteral("GET"), QStringLiteral("POST")};
    addDropdown(
        "method", l10n().workflowEditorMethodLabel(), ActionField::labelWidth, kMethodWidth,
        methods, methods, [](const HttpRequestAction &a) { return a.method; },
        [](HttpRequestAction &a, const QString &value) { a.method = value; }, true);
    addText("urlTemplate", l10n().workflowEditorUrlLabel(),
            QStringLiteral("https://api.example.com/scans?code=[value]"), {.monospace = true},
            &HttpRequestAction::urlTemplate);
    const QStringList types{QStringLiteral("application/json"), QStringLiteral("application/xml"),
                            QStringLiteral("application/x-www-form-urlencoded"),
                            QStringLiteral("text/plain")};
    SmallDropdown *contentType = addDropdown(
        "contentType", l10n().workflowEditorContentTypeLabel(), ActionField::labelWidth,
        kContentTypeWidth, types, types, [](const HttpRequestAction &a) { return a.contentType; },
        [](HttpRequestAction &a, const QString &value) { a.contentType = value; });
    QWidget *contentTypeRow = contentType->parentWidget();
    ActionField *body =
        addText("bodyTemplate", l10n().workflowEditorBodyLabel(),
                QStringLiteral("{\"barcode\": \"[value]\", \"device\": \"[deviceName]\"}"),
                {.monospace = true, .multiLine = true}, &HttpRequestAction::bodyTemplate);
    addNumber("timeoutSeconds", l10n().workflowEditorTimeoutSecLabel(), QStringLiteral("10"),
              NumberRule::orFallback(10), &HttpRequestAction::timeoutSeconds, false);
    addInfo(l10n().workflowEditorHttpInfo());
    addPlaceholders(true);
    // Content type and body belong to POST; GET keeps them in the record.
    onRefresh([this, contentTypeRow, body] {
        const bool post = record().method == u"POST";
        setShown(contentTypeRow, post);
        setShown(body, post);
    });
    refresh();
}

TcpSendEditor::TcpSendEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("host", l10n().workflowEditorHostLabel(), QStringLiteral("192.168.1.50"),
            {.monospace = true}, &TcpSendAction::host);
    addNumber("port", l10n().workflowEditorPortLabel(), QStringLiteral("9000"),
              NumberRule::orFallback(9000), &TcpSendAction::port, false);
    addText("template", l10n().workflowEditorDataTemplateLabel(), QStringLiteral("[value]"),
            {.monospace = true}, &TcpSendAction::templateText);
    addSwitch("appendNewline", l10n().workflowEditorAppendNewlineLabel(QStringLiteral("\\n")), {},
              &TcpSendAction::appendNewline);
    addPlaceholders(false);
}

SendEmailEditor::SendEmailEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("smtpHost", l10n().workflowEditorSmtpHostLabel(), QStringLiteral("smtp.example.com"),
            {.monospace = true}, &SendEmailAction::smtpHost);
    addNumber("smtpPort", l10n().workflowEditorPortLabel(), QStringLiteral("587"),
              NumberRule::orFallback(587), &SendEmailAction::smtpPort, false);
    addSwitch("useTls", l10n().workflowEditorUseTlsLabel(), l10n().workflowEditorUseTlsSubtitle(),
              &SendEmailAction::useTls);
    addText("username", l10n().workflowEditorUsernameLabel(), QStringLiteral("scanner@example.com"),
            {}, &SendEmailAction::username);
    addText("password", l10n().workflowEditorPasswordLabel(), {}, {}, &SendEmailAction::password)
        ->setMasked(true);
    addText("fromAddress", l10n().workflowEditorEmailFromLabel(),
            l10n().workflowEditorEmailFromHint(), {}, &SendEmailAction::fromAddress);
    addText("toAddress", l10n().workflowEditorEmailToLabel(), QStringLiteral("orders@example.com"),
            {}, &SendEmailAction::toAddress);
    addText("subject", l10n().workflowEditorSubjectLabel(), l10n().workflowEditorSubjectHint(), {},
            &SendEmailAction::subject);
    addText("body", l10n().workflowEditorBodyLabel(), {}, {.monospace = false, .multiLine = true},
            &SendEmailAction::body);
    addPlaceholders(false);
}

RunExecutableEditor::RunExecutableEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("executablePath", l10n().workflowEditorExecutableLabel(),
            QStringLiteral("/usr/local/bin/myapp"), {.monospace = true},
            &RunExecutableAction::executablePath)
        ->setLabelWidth(LabeledField::labelWidth);
    addText("arguments", l10n().workflowEditorArgumentsLabel(), QStringLiteral("[value]"),
            {.monospace = true}, &RunExecutableAction::arguments)
        ->setLabelWidth(LabeledField::labelWidth);
    auto *wait = new ToggleSwitch;
    wait->setObjectName(QStringLiteral("waitForExit"));
    wait->setChecked(record().waitForExit);
    connect(wait, &ToggleSwitch::clicked, this, [this](bool on) {
        record().waitForExit = on;
        edited();
    });
    form()->addWidget(
        labeledRow(l10n().workflowEditorWaitForExitLabel(), LabeledField::labelWidth, wait));
    addPlaceholders(false, l10n().workflowEditorArgPlaceholdersTitle());
    onRefresh([this, wait] { wait->setChecked(record().waitForExit); });
}

SerialPortSendEditor::SerialPortSendEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent)
{
    addText("portName", l10n().workflowEditorPortNameLabel(), QStringLiteral("/dev/ttyUSB0"),
            {.monospace = true}, &SerialPortSendAction::portName);
    QStringList rates;
    for (const qint64 rate : baudRates) {
        rates.append(QString::number(rate));
    }
    // A rate outside the list shows as 9600; the record changes only on a choice.
    addDropdown(
        "baudRate", l10n().workflowEditorBaudRateLabel(), ActionField::labelWidth, kBaudRateWidth,
        rates, rates,
        [](const SerialPortSendAction &a) {
            const bool listed =
                std::find(baudRates.begin(), baudRates.end(), a.baudRate) != baudRates.end();
            return QString::number(listed ? a.baudRate : shownRate);
        },
        [](SerialPortSendAction &a, const QString &value) { a.baudRate = value.toLongLong(); });
    addText("template", l10n().workflowEditorDataTemplateLabel(), QStringLiteral("[value]"),
            {.monospace = true}, &SerialPortSendAction::templateText);
    addSwitch("appendNewline", l10n().workflowEditorAppendNewlineLabel(QStringLiteral("\\r\\n")),
              {}, &SerialPortSendAction::appendNewline);
    addPlaceholders(false);
}
