#include "ui/workflows/action_catalogue.h"

#include "l10n/app_localizations.h"

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QColor blue(0x00, 0x80, 0xFF);
const QColor orange(0xF4, 0xA2, 0x61);
const QColor teal(0x2A, 0x9D, 0x8F);
const QColor grey(0x88, 0x88, 0x88);
const QColor coral(0xE7, 0x6F, 0x51);
const QColor green(0x06, 0xA7, 0x7D);
const QColor purple(0x83, 0x38, 0xEC);

} // namespace

QList<ActionCategory> buildActionCategories(const AppLocalizations &l10n)
{
    using L = QStringList;
    return {
        {l10n.workflowActionCategoryFlowControl(),
         L{u"string_eval"_s, u"regex_eval"_s, u"if"_s, u"delay"_s}},
        {l10n.workflowActionCategoryTransform(), L{u"manipulate"_s}},
        {l10n.workflowActionCategoryNotifyOutput(),
         L{u"send"_s, u"send_keystrokes"_s, u"copy_to_clipboard"_s, u"beep"_s, u"play_sound"_s,
           u"toast_notification"_s}},
        {l10n.workflowActionCategoryFiles(),
         L{u"append_to_file"_s, u"append_to_csv"_s, u"append_to_excel"_s}},
        {l10n.workflowActionCategoryDatabase(), L{u"database_insert"_s}},
        {l10n.workflowActionCategoryNetwork(), L{u"http_request"_s, u"tcp_send"_s}},
        {l10n.workflowActionCategoryCommunication(), L{u"send_email"_s}},
        {l10n.workflowActionCategorySystem(), L{u"run_executable"_s, u"serial_port_send"_s}},
        {l10n.workflowActionCategoryLookup(), L{u"csv_lookup"_s, u"database_lookup"_s}},
    };
}

QHash<QString, ActionMeta> buildActionMeta(const AppLocalizations &l10n)
{
    const AppLocalizations &l = l10n;
    return {
        {u"string_eval"_s,
         {IconKind::compare, blue, l.workflowActionsStringEval(),
          l.workflowActionsStringEvalSubtitle()}},
        {u"regex_eval"_s,
         {IconKind::search, blue, l.workflowActionsRegexEval(),
          l.workflowActionsRegexEvalSubtitle()}},
        {u"if"_s, {IconKind::branch, orange, l.workflowActionsIf(), l.workflowActionsIfSubtitle()}},
        {u"delay"_s,
         {IconKind::timer, orange, l.workflowActionsDelay(), l.workflowActionsDelaySubtitle()}},
        {u"manipulate"_s,
         {IconKind::edit, blue, l.workflowActionsManipulate(),
          l.workflowActionsManipulateSubtitle()}},
        {u"send"_s,
         {IconKind::send, teal, l.workflowActionsSendToWindow(), l.workflowActionsSendSubtitle()}},
        {u"send_keystrokes"_s,
         {IconKind::keyboard, teal, l.workflowActionsSendKeystrokes(),
          l.workflowActionsSendKeystrokesSubtitle()}},
        {u"copy_to_clipboard"_s,
         {IconKind::copy, grey, l.workflowActionsCopyToClipboard(),
          l.workflowActionsCopyToClipboardSubtitle()}},
        {u"beep"_s,
         {IconKind::volume, coral, l.workflowActionsBeep(), l.workflowActionsBeepSubtitle()}},
        {u"play_sound"_s,
         {IconKind::audioFile, coral, l.workflowActionsPlaySound(),
          l.workflowActionsPlaySoundSubtitle()}},
        {u"toast_notification"_s,
         {IconKind::bell, coral, l.workflowActionsToastNotification(),
          l.workflowActionsToastNotificationSubtitle()}},
        {u"append_to_file"_s,
         {IconKind::document, green, l.workflowActionsAppendToFile(),
          l.workflowActionsAppendToFileSubtitle()}},
        {u"append_to_csv"_s,
         {IconKind::table, green, l.workflowActionsAppendToCsv(),
          l.workflowActionsAppendToCsvSubtitle()}},
        {u"append_to_excel"_s,
         {IconKind::excel, green, l.workflowActionsAppendToExcel(),
          l.workflowActionsAppendToExcelSubtitle()}},
        {u"database_insert"_s,
         {IconKind::database, purple, l.workflowActionsDatabaseInsert(),
          l.workflowActionsDatabaseInsertSubtitle()}},
        {u"http_request"_s,
         {IconKind::globe, green, l.workflowActionsHttpRequest(),
          l.workflowActionsHttpRequestSubtitle()}},
        {u"tcp_send"_s,
         {IconKind::sitemap, purple, l.workflowActionsTcpSend(),
          l.workflowActionsTcpSendSubtitle()}},
        {u"send_email"_s,
         {IconKind::email, coral, l.workflowActionsSendEmail(),
          l.workflowActionsSendEmailSubtitle()}},
        {u"run_executable"_s,
         {IconKind::terminal, grey, l.workflowActionsRunExecutable(),
          l.workflowActionsRunExecutableSubtitle()}},
        {u"serial_port_send"_s,
         {IconKind::plug, purple, l.workflowActionsSerialPortSend(),
          l.workflowActionsSerialPortSendSubtitle()}},
        {u"csv_lookup"_s,
         {IconKind::findInPage, green, l.workflowActionsCsvLookup(),
          l.workflowActionsCsvLookupSubtitle()}},
        {u"database_lookup"_s,
         {IconKind::search, purple, l.workflowActionsDatabaseLookup(),
          l.workflowActionsDatabaseLookupSubtitle()}},
    };
}

RuleAction newCatalogueAction(const QString &typeId)
{
    static const QHash<QString, std::function<ActionKind()>> makers{
        {u"manipulate"_s, [] { return ManipulateAction{}; }},
        {u"send"_s, [] { return SendToWindowAction{.appendNewline = true}; }},
        {u"beep"_s, [] { return BeepAction{.frequency = 1000, .durationMs = 200}; }},
        {u"play_sound"_s, [] { return PlaySoundAction{}; }},
        {u"run_executable"_s, [] { return RunExecutableAction{}; }},
        {u"append_to_file"_s, [] { return AppendToFileAction{}; }},
        {u"append_to_csv"_s, [] { return AppendToCsvAction{}; }},
        {u"append_to_excel"_s, [] { return AppendToExcelAction{}; }},
        {u"database_insert"_s, [] { return DatabaseInsertAction{}; }},
        {u"tcp_send"_s, [] { return TcpSendAction{}; }},
        {u"send_email"_s, [] { return SendEmailAction{}; }},
        {u"toast_notification"_s, [] { return ToastNotificationAction{}; }},
        {u"serial_port_send"_s, [] { return SerialPortSendAction{}; }},
        {u"regex_eval"_s, [] { return RegexEvalAction{}; }},
        {u"string_eval"_s, [] { return StringEvalAction{}; }},
        {u"if"_s, [] { return IfAction{}; }},
        {u"http_request"_s, [] { return HttpRequestAction{}; }},
        {u"csv_lookup"_s, [] { return CsvLookupAction{}; }},
        {u"database_lookup"_s, [] { return DatabaseLookupAction{}; }},
        {u"copy_to_clipboard"_s,
         [] { return CopyToClipboardAction{.templateText = u"[value]"_s}; }},
        {u"delay"_s, [] { return DelayAction{.durationMs = 250}; }},
        {u"send_keystrokes"_s,
         [] {
             return SendKeystrokesAction{.steps = {KeystrokeStep{SpecialKeystrokeStep{
                                             .key = SpecialKey::tab, .repeat = 1}}}};
         }},
    };
    const auto maker = makers.find(typeId);
    if (maker == makers.end()) {
        throw std::invalid_argument("unknown action type: " + typeId.toStdString());
    }
    RuleAction action(DelayAction{});
    action.kind = (*maker)();
    return action;
}

RecentActionTypes &RecentActionTypes::instance()
{
    static RecentActionTypes recent;
    return recent;
}

void RecentActionTypes::record(const QString &typeId)
{
    m_types.removeAll(typeId);
    m_types.prepend(typeId);
    while (m_types.size() > capacity) {
        m_types.removeLast();
    }
}
