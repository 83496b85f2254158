#include "ui/scans/scans_page_dialogs.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The state words its refusals for the HTTP API; the dialogs say them in the
// language of the window.
QString shownRefusal(const QString &refusal, const QString &batch, const AppLocalizations &l10n)
{
    if (refusal == AppState::duplicateScanRefusal()) {
        return l10n.videzerScansPageDuplicateScan();
    }
    if (refusal == AppState::emptyBatchNameRefusal()) {
        return l10n.videzerScansPageBatchNameEmpty();
    }
    if (refusal == AppState::batchNameTakenRefusal()) {
        return l10n.videzerScansPageBatchNameTaken();
    }
    if (refusal == AppState::batchNotFoundRefusal(batch)) {
        return l10n.videzerScansPageBatchNotFound(batch);
    }
    return refusal;
}

} // namespace

ScansPageDialog::ScansPageDialog(QWidget *parent)
    : QDialog(parent), m_titleRow(new QWidget(this)), m_title(new QLabel(this)),
      m_confirm(new QPushButton(this)), m_dismiss(new QPushButton(this)), m_body(new QVBoxLayout)
{
    setModal(true);
    setMinimumWidth(400);
    AppStyle::makeSheet(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);
    auto *titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins(0, 0, 0, 0);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1);
    layout->addWidget(m_titleRow);
    m_body->setSpacing(6);
    layout->addLayout(m_body);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_dismiss->setObjectName(QStringLiteral("dismissButton"));
    m_confirm->setDefault(true);
    m_dismiss->setAutoDefault(false);
    connect(m_dismiss, &QPushButton::clicked, this, &QDialog::reject);
}

void ScansPageDialog::setConfirm(const QString &text, bool destructive)
{
    m_confirm->setText(text);
    AppStyle::setRole(m_confirm,
                      destructive ? QStringLiteral("danger") : QStringLiteral("primary"));
}

void ScansPageDialog::setDismiss(const QString &text)
{
    m_dismiss->setText(text);
}

QLineEdit *ScansPageDialog::addField(const QString &label, bool monospace)
{
    auto *caption = new QLabel(label, this);
    AppStyle::setRole(caption, QStringLiteral("caption"));
    m_body->addWidget(caption);
    auto *field = new QLineEdit(this);
    field->setMinimumHeight(32);
    FieldStyle::apply(field, 0, monospace);
    caption->setBuddy(field);
    m_body->addWidget(field);
    return field;
}

QLabel *ScansPageDialog::addMessageLine()
{
    auto *line = new QLabel(this);
    line->setObjectName(QStringLiteral("messageLine"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->hide();
    m_body->addWidget(line);
    return line;
}

void ScansPageDialog::addBodyText(const QString &text)
{
    auto *body = new QLabel(text, this);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    AppStyle::setRole(body, QStringLiteral("caption"));
    m_body->addWidget(body);
}

void ScansPageDialog::addButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_dismiss);
    buttons->addWidget(m_confirm);
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
}

void ScansPageDialog::showMessage(QLabel *line, const QString &text, bool error)
{
    AppStyle::setRole(line, error ? QStringLiteral("error") : QStringLiteral("success"));
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

NewBatchDialog::NewBatchDialog(AppState &state, QWidget *parent)
    : ScansPageDialog(parent), m_state(state)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setWindowTitle(l10n.videzerScansPageNewBatchTitle());
    titleLabel()->setText(l10n.videzerScansPageNewBatchTitle());
    m_name = addField(l10n.videzerScansPageBatchNameLabel(), false);
    m_name->setObjectName(QStringLiteral("batchNameField"));
    m_error = addMessageLine();
    setConfirm(l10n.videzerScansPageCreate(), false);
    setDismiss(l10n.cancel());
    addButtons();
    connect(confirmButton(), &QPushButton::clicked, this, &NewBatchDialog::create);
    m_name->setFocus();
}

void NewBatchDialog::create()
{
    const QString name = m_name->text();
    if (const auto refusal = m_state.createBatch(name)) {
        showMessage(m_error, shownRefusal(*refusal, name, AppLocalizations::of(parentWidget())),
                    true);
        return;
    }
    m_created = name.trimmed();
    accept();
}

ConfirmDialog::ConfirmDialog(const QString &title, const QString &body, const QString &confirm,
                             QWidget *parent)
    : ScansPageDialog(parent)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setWindowTitle(title);
    titleLabel()->setText(title);
    addBodyText(body);
    setConfirm(confirm, true);
    setDismiss(l10n.cancel());
    addButtons();
    connect(confirmButton(), &QPushButton::clicked, this, &QDialog::accept);
}

ManualEntryDialog::ManualEntryDialog(AppState &state, const Clock &clock,
                                     std::optional<QString> batchName, QWidget *parent)
    : ScansPageDialog(parent), m_state(state), m_clock(clock), m_batchName(std::move(batchName)),
      m_closeMark(new QPushButton(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    QString title = l10n.videzerScansPageManualEntryTitle();
    if (m_batchName) {
        title += QStringLiteral(" \u00B7 ") + *m_batchName;
    }
    setWindowTitle(title);
    titleLabel()->setText(title);
    titleLabel()->setTextFormat(Qt::PlainText);
    m_closeMark->setObjectName(QStringLiteral("closeMark"));
    m_closeMark->setFlat(true);
    m_closeMark->setAutoDefault(false);
    m_closeMark->setFixedSize(28, 28);
    m_closeMark->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 14));
    m_closeMark->setToolTip(l10n.close());
    m_titleRow->layout()->addWidget(m_closeMark);
    connect(m_closeMark, &QPushButton::clicked, this, &QDialog::reject);

    m_value = addField(l10n.videzerScansPageManualEntryValueLabel(), true);
    m_value->setObjectName(QStringLiteral("barcodeValueField"));
    m_message = addMessageLine();
    setConfirm(l10n.videzerScansPageManualEntryAdd(), false);
    setDismiss(l10n.close());
    addButtons();
    connect(confirmButton(), &QPushButton::clicked, this, &ManualEntryDialog::add);
    m_value->setFocus();
}

QString ManualEntryDialog::deviceName(const QString &fallback)
{
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? fallback : host;
}

void ManualEntryDialog::add()
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget());
    const QString value = m_value->text().trimmed();
    if (value.isEmpty()) {
        showMessage(m_message, l10n.videzerScansPageManualEntryValueRequired(), true);
        m_value->setFocus();
        return;
    }
    QString batch;
    if (m_batchName) {
        batch = *m_batchName;
    } else if (const QStringList names = m_state.batchNames(); !names.isEmpty()) {
        batch = names.first();
    }
    const auto refusal = m_state.addScan(batch, deviceName(l10n.videzerRailSubtitle()), value,
                                         m_clock.now().toLocal(), QStringLiteral("Manual"));
    if (refusal) {
        showMessage(m_message, shownRefusal(*refusal, batch, l10n), true);
        m_value->setFocus();
        return;
    }
    showMessage(m_message, l10n.videzerScansPageManualEntryAdded(value), false);
    m_value->clear();
    m_value->setFocus();
}
