#include "ui/shell/connection_code_dialog.h"

#include "intake/qr_code.h"
#include "l10n/app_localizations.h"
#include "ui/style/app_style.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The light scheme's colours, used whatever theme is in force.
const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kText(0x1A, 0x1A, 0x1A);
const QColor kTextDim(0x44, 0x44, 0x44);
const QColor kLabel(0x88, 0x88, 0x88);
const QColor kBorder(0xE0, 0xE0, 0xE8);
const QColor kInfoBackground(0xF2, 0xF2, 0xF7);
constexpr int kLabelColumnWidth = 56;

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Button, kInfoBackground);
    palette.setColor(QPalette::ButtonText, kText);
    return palette;
}

} // namespace

ConnectionCodeDialog::ConnectionCodeDialog(const NetworkIdentity &identity, int port,
                                           bool bluetoothEnabled, const QString &nameOverride,
                                           QWidget *parent)
    : QDialog(parent),
      m_payload(connectionCodePayload(identity, port, bluetoothEnabled, nameOverride)),
      m_code(renderQrCode(m_payload, codeSize, codeMargin))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setObjectName(QStringLiteral("connectionCodeDialog"));
    setWindowTitle(l10n.videzerConnectionCodeTitle());
    setPalette(lightPalette());
    setAutoFillBackground(true);
    setFixedWidth(340);
    // The one look of its own in the program: light in either theme, so that a
    // phone's camera reads the code as printed.
    setStyleSheet(QStringLiteral("#connectionCodeDialog { background: %1; }"
                                 "#connectionCodeBody { color: %2; }"
                                 "#qrCode { background: %1; border: 1px solid %3; }"
                                 "#infoBox { background: %4; border-radius: 8px; }"
                                 "#infoName { color: %5; font-size: 11px; }")
                      .arg(kBackground.name(), kTextDim.name(), kBorder.name(),
                           kInfoBackground.name(), kLabel.name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(l10n.videzerConnectionCodeTitle(), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *body = new QLabel(l10n.videzerConnectionCodeBody(), this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setObjectName(QStringLiteral("connectionCodeBody"));
    layout->addWidget(body);

    if (m_code.isNull()) {
        // More than a QR code holds: the facts below are the way to connect.
        body->setText(l10n.videzerConnectionCodeTooLarge());
    } else {
        auto *codeBox = new QLabel(this);
        codeBox->setObjectName(QStringLiteral("qrCode"));
        codeBox->setPixmap(QPixmap::fromImage(m_code));
        codeBox->setFixedSize(codeSize + 2, codeSize + 2);
        layout->addWidget(codeBox, 0, Qt::AlignHCenter);
    }

    // A long list of addresses scrolls rather than growing the dialog off the screen.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("infoScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget *info = buildInfoBox(identity, port);
    scroll->setWidget(info);
    const int tallest = m_code.isNull() ? codeSize + maxInfoHeight : maxInfoHeight;
    scroll->setFixedHeight(std::min(info->sizeHint().height(), tallest));
    layout->addWidget(scroll);

    m_done = new QPushButton(l10n.videzerConnectionCodeDone(), this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_done, QStringLiteral("primary"));
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_done);
}

QWidget *ConnectionCodeDialog::buildInfoBox(const NetworkIdentity &identity, int port)
{
    const AppLocalizations &l10n = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("infoBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, kLabelColumnWidth);
    grid->setColumnStretch(1, 1);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    int row = 0;
    const auto addRow = [&](const QString &label, const QString &value) {
        auto *name = new QLabel(label, box);
        name->setObjectName(QStringLiteral("infoName"));
        auto *text = new QLabel(value, box);
        text->setObjectName(QStringLiteral("infoValue"));
        text->setFont(mono);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(text, row, 1);
        ++row;
    };
    if (!identity.hostName.isEmpty()) {
        addRow(l10n.videzerConnectionCodeHost(), identity.hostName);
    }
    for (int i = 0; i < identity.addresses.size(); ++i) {
        addRow(i == 0 ? l10n.videzerConnectionCodeIp() : QString(), identity.addresses[i]);
    }
    addRow(l10n.videzerConnectionCodePort(), QString::number(port));
    return box;
}
