#include "ui/settings/scan_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/scan_action_labels.h"
#include "ui/controls/toggle_switch.h"
#include "ui/scans/scan_tile_delegate.h"
#include "ui/settings/segmented_control.h"
#include "ui/settings/settings_section.h"
#include "ui/style/icons.h"
#include "workflow/scan_action.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

struct ScanningSwitch {
    const char *name;
    MessageKey label;
    MessageKey body;
    bool AppSettings::*value;
    void (*update)(AppState &, bool);
};

const std::array<ScanningSwitch, 4> kScanningSwitches{{
    {"batches", MessageKey::videzerScanBatchesLabel, MessageKey::videzerScanBatchesBody,
     &AppSettings::batchesEnabled, [](AppState &s, bool on) { s.updateBatchesEnabled(on); }},
    {"duplicates", MessageKey::videzerScanDuplicatesLabel, MessageKey::videzerScanDuplicatesBody,
     &AppSettings::allowDuplicateScans,
     [](AppState &s, bool on) { s.updateAllowDuplicateScans(on); }},
    {"remoteDeletion", MessageKey::videzerScanRemoteDeletionLabel,
     MessageKey::videzerScanRemoteDeletionBody, &AppSettings::allowRemoteDeletion,
     [](AppState &s, bool on) { s.updateAllowRemoteDeletion(on); }},
    {"recordActivity", MessageKey::videzerScanRecordActivityLabel,
     MessageKey::videzerScanRecordActivityBody, &AppSettings::recordWorkflowActivity,
     [](AppState &s, bool on) { s.updateRecordWorkflowActivity(on); }},
}};

ScanActionType typeOfKind(const QString &kind)
{
    static const QList<ScanActionType> types{ScanActionType::url,     ScanActionType::phone,
                                             ScanActionType::email,   ScanActionType::sms,
                                             ScanActionType::geo,     ScanActionType::wifi,
                                             ScanActionType::contact, ScanActionType::calendar};
    const qsizetype index = ScanTab::scanActionKinds().indexOf(kind);
    return index < 0 ? ScanActionType::unknown : types[index];
}

} // namespace

const QStringList &ScanTab::scanActionKinds()
{
    static const QStringList kinds{u"url"_s, u"phone"_s, u"email"_s,   u"sms"_s,
                                   u"geo"_s, u"wifi"_s,  u"contact"_s, u"calendar"_s};
    return kinds;
}

ScanTab::ScanTab(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    QVBoxLayout *layout = SettingsSection::scrollablePage(this, l10n.videzerScanTitle());

    layout->addWidget(SettingsSection::heading(l10n.videzerScanSectionScanning(), this));
    for (const ScanningSwitch &entry : kScanningSwitches) {
        auto *toggle = new ToggleSwitch;
        const QString name = QString::fromLatin1(entry.name);
        toggle->setObjectName(name + u"Switch"_s);
        const auto update = entry.update;
        connect(toggle, &ToggleSwitch::clicked, this,
                [this, update](bool on) { update(m_state, on); });
        m_switches.insert(name, toggle);
        layout->addWidget(
            SettingsSection::row(l10n.text(entry.label), l10n.text(entry.body), toggle, this));
    }

    layout->addWidget(SettingsSection::heading(l10n.videzerScanSectionBarcodeData(), this));
    m_separator = new SegmentedControl(
        {u"raw"_s, u"label"_s, u"remove"_s},
        {l10n.scansSeparatorRaw(), l10n.scansSeparatorLabelOption(), l10n.scansSeparatorRemove()},
        state.settings().separatorDisplay,
        [this](const QString &value) { m_state.updateSeparatorDisplay(value); },
        {l10n.scansSeparatorRawTooltip(), l10n.scansSeparatorLabelTooltip(),
         l10n.scansSeparatorRemoveTooltip()});
    m_separator->setObjectName(QStringLiteral("separatorControl"));
    layout->addWidget(SettingsSection::row(l10n.scansSeparatorLabel(),
                                           l10n.videzerScanSeparatorBody(), m_separator, this));

    layout->addWidget(SettingsSection::heading(l10n.videzerScanSectionActions(), this));
    layout->addWidget(SettingsSection::note(l10n.videzerScanActionsBody(), this));
    for (const QString &kind : scanActionKinds()) {
        auto *toggle = new ToggleSwitch;
        toggle->setObjectName(kind + u"ActionSwitch"_s);
        connect(toggle, &ToggleSwitch::clicked, this,
                [this, kind](bool on) { m_state.toggleScanAction(kind, on); });
        m_switches.insert(kind, toggle);
        QWidget *row = SettingsSection::row(localizedScanActionLabel(l10n, kind),
                                            localizedScanActionBody(l10n, kind), toggle, this);
        const ScanActionType type = typeOfKind(kind);
        auto *icon = new QLabel(row);
        icon->setPixmap(Icons::pixmap(scanActionIcon(type), scanActionColor(type), 22));
        icon->setFixedSize(26, 26);
        static_cast<QHBoxLayout *>(row->layout())->insertWidget(0, icon, 0, Qt::AlignVCenter);
        layout->addWidget(row);
    }
    layout->addStretch(1);

    refresh();
    connect(&state, &AppState::changed, this, &ScanTab::refresh);
}

void ScanTab::refresh()
{
    const AppSettings &settings = m_state.settings();
    for (const ScanningSwitch &entry : kScanningSwitches) {
        m_switches.value(QString::fromLatin1(entry.name))->setChecked(settings.*entry.value);
    }
    for (const QString &kind : scanActionKinds()) {
        m_switches.value(kind)->setChecked(settings.isScanActionEnabled(kind));
    }
    m_separator->setValue(settings.separatorDisplay);
}
