/*
 * Shows one card per device and opens the workflow assignment dialog from a card's settings link.
 * App state changes reach refresh() through the coalescer; it rebuilds the device list, adds or
 * deletes cards until their number matches, and then refills each one. Between refreshes the card
 * at a layout position belongs to the device at the same index of m_devices, and the click handler
 * relies on this. The cards themselves hold only texts, so anything else about the device comes
 * from the list.
 */
#include "ui/devices/devices_page.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/page_header.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/dashboard/dashboard_labels.h"
#include "ui/devices/workflow_assignment_dialog.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A line of small muted text behind an icon; the whole line hides when empty.
QLabel *addIconLine(QVBoxLayout *column, IconKind icon, bool monospaced)
{
    // The row has no parent yet; it gets one when the column's layout becomes part of the card's.
    // The returned label stays a child of the row, which setLine() needs to hide icon and text
    // together.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(Icons::pixmap(icon, AppColors::onSurfaceMuted(), 12));
    auto *text = new QLabel(row);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppStyle::setRole(text, QStringLiteral("caption"));
    if (monospaced) {
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    layout->addWidget(iconLabel);
    layout->addWidget(text, 1);
    column->addWidget(row);
    return text;
}

void setLine(QLabel *label, const QString &text)
{
    label->setText(text);
    // The parent is the row from addIconLine(), so only labels made there may be passed in: for
    // any other label this would hide whatever contains it.
    label->parentWidget()->setVisible(!text.isEmpty());
}

} // namespace

DeviceCard::DeviceCard(QWidget *parent)
    : QFrame(parent), m_name(new QLabel), m_batches(new QLabel), m_settings(new QLabel),
      m_total(new QLabel), m_time(new QLabel)
{
    setObjectName(QStringLiteral("deviceCard"));
    AppStyle::setRole(this, QStringLiteral("card"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 12, 16, 12);
    layout->setSpacing(14);

    auto *phone = new QLabel(this);
    phone->setFixedSize(44, 44);
    phone->setAlignment(Qt::AlignCenter);
    AppStyle::setRole(phone, QStringLiteral("iconTile"));
    phone->setPixmap(Icons::pixmap(IconKind::phone, AppColors::accentFg(), 24));
    layout->addWidget(phone, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    QFont nameFont = m_name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.1);
    m_name->setFont(nameFont);
    column->addWidget(m_name);
    AppStyle::setRole(m_batches, QStringLiteral("caption"));
    column->addWidget(m_batches);
    m_os = addIconLine(column, IconKind::info, false);
    m_ip = addIconLine(column, IconKind::network, false);
    m_id = addIconLine(column, IconKind::fingerprint, true);
    m_settings->setCursor(Qt::PointingHandCursor);
    QFont linkFont = m_settings->font();
    linkFont.setUnderline(true);
    linkFont.setPixelSize(11);
    m_settings->setFont(linkFont);
    AppStyle::setRole(m_settings, QStringLiteral("link"));
    // A plain label has no click signal, so the card watches its events in eventFilter().
    m_settings->installEventFilter(this);
    column->addWidget(m_settings, 0, Qt::AlignLeft);
    layout->addLayout(column, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *totalRow = new QHBoxLayout;
    totalRow->setSpacing(6);
    auto *scanner = new QLabel(this);
    scanner->setPixmap(Icons::pixmap(IconKind::scanner, AppColors::accentFg(), 16));
    QFont totalFont = m_total->font();
    totalFont.setBold(true);
    totalFont.setPointSizeF(totalFont.pointSizeF() * 1.2);
    m_total->setFont(totalFont);
    totalRow->addStretch();
    totalRow->addWidget(scanner);
    totalRow->addWidget(m_total);
    right->addLayout(totalRow);
    m_time->setAlignment(Qt::AlignRight);
    AppStyle::setRole(m_time, QStringLiteral("small"));
    right->addWidget(m_time);
    right->addStretch();
    layout->addLayout(right);
}

void DeviceCard::setDevice(const DeviceData &device, const QString &name, const QString &batchLine,
                           const QString &total, const QString &lastScan,
                           const QString &settingsText)
{
    m_name->setText(name);
    m_batches->setText(batchLine);
    setLine(m_os, device.os);
    setLine(m_ip, device.ip);
    setLine(m_id, device.deviceId);
    m_settings->setText(settingsText);
    m_total->setText(total);
    m_time->setText(lastScan);
}

QStringList DeviceCard::texts() const
{
    QStringList result{m_name->text(), m_batches->text()};
    // Tests the text, not the visibility, since a child of a hidden page counts as invisible even
    // when its line has content. The settings link is left out.
    for (const QLabel *line : {m_os, m_ip, m_id}) {
        if (!line->text().isEmpty()) {
            result.append(line->text());
        }
    }
    result << m_total->text() << m_time->text();
    return result;
}

bool DeviceCard::eventFilter(QObject *watched, QEvent *event)
{
    // Reacts to the release of the left button and consumes it; everything else goes on to the
    // label as usual.
    if (watched == m_settings && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        emit settingsClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

DevicesPage::DevicesPage(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_header(new PageHeader(this)), m_empty(new QLabel),
      m_list(new QWidget)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);

    m_empty->setAlignment(Qt::AlignCenter);
    AppStyle::setRole(m_empty, QStringLiteral("muted"));
    layout->addWidget(m_empty, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("devicesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    AppStyle::setRole(scroll, QStringLiteral("surface"));
    m_list->setObjectName(QStringLiteral("devicesList"));
    AppStyle::setRole(m_list, QStringLiteral("surface"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(20, 16, 20, 20);
    m_listLayout->setSpacing(10);
    // This stretch must stay the last item: it keeps the cards at the top, and refresh() counts
    // the cards as all items but one.
    m_listLayout->addStretch();
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);

    m_coalescer = new RefreshCoalescer(this, [this] { refresh(); });
    connect(&m_state, &AppState::changed, m_coalescer, &RefreshCoalescer::announce);
    m_coalescer->refreshNow();
}

QList<DeviceCard *> DevicesPage::cards() const
{
    QList<DeviceCard *> result;
    for (int i = 0; i < m_devices.size(); ++i) {
        // The cast holds only while the first items of the layout are cards, one per device, so
        // refresh() calls this after it has added and deleted cards, not before.
        result.append(static_cast<DeviceCard *>(m_listLayout->itemAt(i)->widget()));
    }
    return result;
}

void DevicesPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QLocale locale(l10n.localeName());
    m_devices = buildDeviceList(m_state.batches(), m_state.deviceMetadata());

    m_header->setTitle(l10n.videzerDevicesPageTitle());
    m_header->setBadge(QString::number(m_devices.size()));
    m_empty->setText(l10n.videzerDevicesPageEmpty());
    m_empty->setVisible(m_devices.isEmpty());
    // setWidget() put m_list into the scroll area's viewport, so the second parent is the scroll
    // area itself. Hiding it whole leaves the space to the empty text, and the other way round.
    m_list->parentWidget()->parentWidget()->setVisible(!m_devices.isEmpty());

    // Cards are kept and refilled; only the surplus is added or removed.
    const int shown = m_listLayout->count() - 1;
    for (int i = shown; i < m_devices.size(); ++i) {
        auto *card = new DeviceCard(m_list);
        connect(card, &DeviceCard::settingsClicked, this, [this, card] {
            // Looks the position up at the time of the click, because a stored index or device
            // would go stale: m_devices is replaced on each refresh while the card lives on and
            // may show another device.
            const int index = m_listLayout->indexOf(card);
            if (index >= 0 && index < m_devices.size()) {
                openAssignment(m_devices[index]);
            }
        });
        m_listLayout->insertWidget(i, card);
    }
    // Deleting a widget also takes its item out of the layout, so going backwards keeps the lower
    // positions valid. With 5 cards and 3 devices it deletes 4, then 3, and the stretch moves up
    // to position 3.
    for (int i = shown - 1; i >= m_devices.size(); --i) {
        delete m_listLayout->itemAt(i)->widget();
    }
    const QList<DeviceCard *> shownCards = cards();
    for (int i = 0; i < m_devices.size(); ++i) {
        const DeviceData &device = m_devices[i];
        const QString name = device.deviceName.isEmpty() ? l10n.videzerDevicesPageUnknownDevice()
                                                         : device.deviceName;
        // A device gets its entry from a scan, so it has at least one batch and the count text
        // begins at two.
        const QString batchLine = device.batches.size() == 1
                                      ? device.batches.constFirst()
                                      : l10n.videzerDevicesPageBatchCount(device.batches.size());
        shownCards[i]->setDevice(device, name, batchLine, locale.toString(device.totalScans),
                                 device.lastScan
                                     ? shortScanTime(*device.lastScan, l10n.localeName())
                                     : QStringLiteral("--"),
                                 l10n.videzerDevicesPageSettings());
    }
}

void DevicesPage::openAssignment(const DeviceData &device)
{
    const QString name = device.deviceName.isEmpty()
                             ? AppLocalizations::of(this).videzerDevicesPageUnknownDevice()
                             : device.deviceName;
    auto *dialog = new WorkflowAssignmentDialog(device.key, name, m_state, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the dialog deletes itself when closed, so nothing here waits for
    // a result or keeps the pointer.
    dialog->open();
    emit assignmentDialogOpened(dialog);
}
