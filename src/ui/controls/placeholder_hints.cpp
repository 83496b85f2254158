#include "ui/controls/placeholder_hints.h"

#include "l10n/app_localizations.h"
#include "ui/controls/control_platform.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 14;

QString standardCopyTooltip()
{
    return QCoreApplication::translate("QLineEdit", "&Copy").remove(u'&');
}

} // namespace

PlaceholderRow::PlaceholderRow(const QString &token, const QString &description,
                               const QString &copiedTooltip, QWidget *parent)
    : QWidget(parent), m_token(token), m_copiedTooltip(copiedTooltip), m_copy(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *badge = new QLabel(token, this);
    badge->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(badge->font().pointSizeF() * 0.9);
    badge->setFont(mono);
    AppStyle::setRole(badge, QStringLiteral("token"));
    m_copy->setObjectName(QStringLiteral("copyPlaceholder"));
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setIconSize(QSize(kIconSize, kIconSize));
    auto *text = new WrapLabel(description, this);
    text->setTextFormat(Qt::PlainText);
    QFont small = text->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    text->setFont(small);
    AppStyle::setRole(text, QStringLiteral("muted"));
    layout->addWidget(badge);
    layout->addWidget(m_copy);
    layout->addWidget(text, 1);
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(copiedMs);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { showCopied(false); });
    connect(m_copy, &QToolButton::clicked, this, &PlaceholderRow::copy);
    showCopied(false);
}

void PlaceholderRow::endCopied()
{
    m_copiedTimer.stop();
    showCopied(false);
}

void PlaceholderRow::copy()
{
    if (m_copiedTimer.isActive()) {
        return;
    }
    if (Clipboard *clipboard = controlPlatform().clipboard) {
        clipboard->setText(m_token);
    }
    m_copiedTimer.start();
    showCopied(true);
}

void PlaceholderRow::showCopied(bool copied)
{
    m_copy->setIcon(Icons::icon(copied ? IconKind::check : IconKind::copy,
                                copied ? AppColors::brand() : AppColors::onSurfaceMuted(),
                                kIconSize));
    m_copy->setToolTip(copied ? m_copiedTooltip : standardCopyTooltip());
}

QList<PlaceholderHints::Token> PlaceholderHints::tokens(const AppLocalizations &l10n, bool extended)
{
    QList<Token> list{
        {QStringLiteral("[value]"), l10n.workflowEditorPhCurrentValue()},
        {QStringLiteral("[barcode]"), l10n.workflowEditorPhOriginalBarcode()},
        {QStringLiteral("[symbology]"), l10n.workflowEditorPhSymbology()},
        {QStringLiteral("[deviceName]"), l10n.workflowEditorPhDeviceName()},
        {QStringLiteral("[scanCount]"), l10n.workflowEditorPhScanCount()},
    };
    if (extended) {
        list.append({
            {QStringLiteral("[matched]"), l10n.workflowEditorPhMatched()},
            {QStringLiteral("[group0]"), l10n.workflowEditorPhGroupFull()},
            {QStringLiteral("[group1] … [group3]"), l10n.workflowEditorPhGroupCapture()},
            {QStringLiteral("[lookupResult]"), l10n.workflowEditorPhLookupResult()},
            {QStringLiteral("[httpResponse]"), l10n.workflowEditorPhHttpResponse()},
        });
    }
    return list;
}

PlaceholderHints::PlaceholderHints(const AppLocalizations &l10n, bool extended,
                                   const QString &title, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("placeholderHints"));
    AppStyle::setRole(this, QStringLiteral("inset"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    auto *heading =
        new QLabel(title.isEmpty() ? l10n.workflowEditorPlaceholdersTitle() : title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    AppStyle::setRole(heading, QStringLiteral("caption"));
    layout->addWidget(heading);
    for (const Token &token : tokens(l10n, extended)) {
        auto *row = new PlaceholderRow(token.token, token.description,
                                       l10n.workflowEditorCopiedTooltip(), this);
        m_rows.append(row);
        layout->addWidget(row);
    }
}
