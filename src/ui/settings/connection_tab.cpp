#include "ui/settings/connection_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_switch.h"
#include "ui/settings/port_text.h"
#include "ui/settings/settings_section.h"

#include <QLabel>

#include <QVBoxLayout>

ConnectionTab::ConnectionTab(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    const AppSettings &settings = state.settings();
    QVBoxLayout *layout = SettingsSection::scrollablePage(this, l10n.videzerConnectionTitle());

    layout->addWidget(SettingsSection::heading(QStringLiteral("Wi-Fi"), this));
    m_port = new TextLine(QString::number(settings.port), [this](const QString &text) {
        // An empty field stores nothing; the stored port stays until a number is typed.
        if (!text.isEmpty()) {
            m_state.updatePort(text.toInt());
        }
    });
    m_port->setObjectName(QStringLiteral("portField"));
    FieldStyle::apply(m_port, 34, true);
    m_port->setValidator(new PortValidator(m_port));
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_port->setFixedWidth(120);
    layout->addWidget(SettingsSection::row(l10n.videzerConnectionPortLabel(),
                                           l10n.videzerConnectionPortBody(), m_port, this));

    m_nameOverride = new TextLine(settings.videzerNameOverride, [this](const QString &text) {
        m_state.updateVidezerNameOverride(text);
    });
    m_nameOverride->setObjectName(QStringLiteral("nameOverrideField"));
    FieldStyle::apply(m_nameOverride, 34, true);
    FieldStyle::allowLongText(m_nameOverride);
    m_nameOverride->setPlaceholderText(QStringLiteral("scanstation.example.com"));
    m_nameOverride->setFixedWidth(260);
    layout->addWidget(SettingsSection::row(l10n.videzerConnectionNameOverrideLabel(),
                                           l10n.videzerConnectionNameOverrideBody(), m_nameOverride,
                                           this));

    layout->addWidget(SettingsSection::heading(l10n.connectionMethodBluetooth(), this));
    m_bluetooth = new ToggleSwitch;
    m_bluetooth->setObjectName(QStringLiteral("bluetoothSwitch"));
    m_bluetooth->setChecked(settings.bluetoothEnabled);
    connect(m_bluetooth, &ToggleSwitch::clicked, this,
            [this](bool on) { m_state.updateBluetoothEnabled(on); });
    layout->addWidget(SettingsSection::row(l10n.videzerConnectionBleEnableLabel(),
                                           l10n.videzerConnectionBleEnableBody(), m_bluetooth,
                                           this));
    layout->addStretch(1);
}
