#include "workflow/action_trace.h"

#include "workflow/action_kinds.h"
#include "workflow/template_resolver.h"

namespace {

struct PropsBuilder {
    const ChainContext &context;
    const ScanEntry &scan;

    QString resolved(const QString &templateText) const
    {
        return resolveTemplate(templateText, context.data, scan, &context.vars);
    }

    std::optional<TraceProps> operator()(const DatabaseLookupAction &a) const
    {
        return TraceProps{{QStringLiteral("query"), shortenText(resolved(a.queryTemplate), 60)}};
    }
    std::optional<TraceProps> operator()(const CsvLookupAction &a) const
    {
        return TraceProps{{QStringLiteral("file"), a.filePath}};
    }
    std::optional<TraceProps> operator()(const PlaySoundAction &a) const
    {
        return TraceProps{{QStringLiteral("file"), a.filePath}};
    }
    std::optional<TraceProps> operator()(const HttpRequestAction &a) const
    {
        return TraceProps{{QStringLiteral("method"), a.method},
                          {QStringLiteral("url"), resolved(a.urlTemplate)}};
    }
    std::optional<TraceProps> operator()(const SerialPortSendAction &a) const
    {
        return TraceProps{{QStringLiteral("port"), a.portName},
                          {QStringLiteral("baud"), QString::number(a.baudRate)}};
    }
    std::optional<TraceProps> operator()(const CopyToClipboardAction &a) const
    {
        return TraceProps{{QStringLiteral("value"), resolved(a.templateText)}};
    }
    std::optional<TraceProps> operator()(const ToastNotificationAction &a) const
    {
        return TraceProps{{QStringLiteral("title"), resolved(a.title)},
                          {QStringLiteral("message"), resolved(a.message)}};
    }
    std::optional<TraceProps> operator()(const SendEmailAction &a) const
    {
        return TraceProps{{QStringLiteral("to"), resolved(a.toAddress)},
                          {QStringLiteral("subject"), resolved(a.subject)}};
    }
    std::optional<TraceProps> operator()(const TcpSendAction &a) const
    {
        return TraceProps{{QStringLiteral("host"), resolved(a.host)},
                          {QStringLiteral("port"), QString::number(a.port)}};
    }
    std::optional<TraceProps> operator()(const DatabaseInsertAction &a) const
    {
        return TraceProps{{QStringLiteral("table"), resolved(a.tableName)}};
    }
    std::optional<TraceProps> operator()(const AppendToExcelAction &a) const
    {
        return TraceProps{{QStringLiteral("file"), resolved(a.filePath)},
                          {QStringLiteral("sheet"), resolved(a.sheetName)}};
    }
    std::optional<TraceProps> operator()(const AppendToCsvAction &a) const
    {
        return TraceProps{{QStringLiteral("file"), resolved(a.filePath)}};
    }
    std::optional<TraceProps> operator()(const AppendToFileAction &a) const
    {
        return TraceProps{{QStringLiteral("file"), resolved(a.filePath)},
                          {QStringLiteral("template"), resolved(a.templateText)}};
    }
    std::optional<TraceProps> operator()(const RunExecutableAction &a) const
    {
        return TraceProps{{QStringLiteral("exe"), resolved(a.executablePath)}};
    }
    std::optional<TraceProps> operator()(const ManipulateAction &a) const
    {
        const bool takesParameter = a.operation != ManipulateOp::uppercase &&
                                    a.operation != ManipulateOp::lowercase &&
                                    a.operation != ManipulateOp::trim;
        if (!takesParameter || a.param1.isEmpty()) {
            return std::nullopt;
        }
        return TraceProps{{QStringLiteral("op"), label(a.operation)},
                          {QStringLiteral("param"), a.param1}};
    }
    std::optional<TraceProps> operator()(const SendKeystrokesAction &a) const
    {
        return TraceProps{{QStringLiteral("steps"), QString::number(a.steps.size())}};
    }
    std::optional<TraceProps> operator()(const DelayAction &a) const
    {
        return TraceProps{{QStringLiteral("duration"), QStringLiteral("%1ms").arg(a.durationMs)}};
    }
    std::optional<TraceProps> operator()(const BeepAction &a) const
    {
        return TraceProps{{QStringLiteral("freq"), QStringLiteral("%1Hz").arg(a.frequency)},
                          {QStringLiteral("dur"), QStringLiteral("%1ms").arg(a.durationMs)}};
    }
    template <typename Kind>
    requires OneOf<Kind, SendToWindowAction, StringEvalAction, RegexEvalAction, IfAction>
        std::optional<TraceProps>
    operator()(const Kind &) const { return std::nullopt; }
};

struct DetailBuilder {
    const ChainContext &context;

    std::optional<QString> operator()(const DatabaseLookupAction &) const { return lookup(); }
    std::optional<QString> operator()(const CsvLookupAction &) const { return lookup(); }
    std::optional<QString> operator()(const HttpRequestAction &) const
    {
        const QString response = context.vars.value(outputs::httpResponse(), QString());
        return shortenText(QStringLiteral("response: ") +
                               (response.isEmpty() ? QStringLiteral("(empty)") : response),
                           80);
    }
    std::optional<QString> operator()(const StringEvalAction &) const { return matched(); }
    std::optional<QString> operator()(const RegexEvalAction &) const { return matched(); }

    template <typename Kind>
    requires StartedKind<Kind> || BranchKind<Kind> ||
        OneOf<Kind, ManipulateAction, DelayAction, SendToWindowAction, SendKeystrokesAction>
            std::optional<QString>
    operator()(const Kind &) const { return std::nullopt; }

    QString lookup() const
    {
        return QStringLiteral("result: ") + context.vars.value(outputs::lookupResult(), QString());
    }
    QString matched() const
    {
        return QStringLiteral("matched: ") +
               context.vars.value(outputs::matched(), QStringLiteral("false"));
    }
};

} // namespace

std::optional<TraceProps> actionProps(const RuleAction &action, const ChainContext &before,
                                      const ScanEntry &scan)
{
    return std::visit(PropsBuilder{before, scan}, action.kind);
}

std::optional<QString> actionDetail(const RuleAction &action, const ChainContext &after)
{
    return std::visit(DetailBuilder{after}, action.kind);
}

QString shortenText(const QString &text, qsizetype n)
{
    return text.size() > n ? text.left(n) + QStringLiteral("...") : text;
}
