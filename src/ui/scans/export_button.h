#pragma once

#include "records/export_config.h"

#include <QList>
#include <QToolButton>

#include "ui/style/icons.h"

class AppLocalizations;

// The download button of the batch bar. No configuration: a grey icon that does
// nothing; one: pressing it exports at once; several: a menu of all of them.
class ExportButton : public QToolButton {
    Q_OBJECT

public:
    explicit ExportButton(QWidget *parent = nullptr);

    void setConfigs(const QList<ExportConfig> &configs, const AppLocalizations &l10n);
    const QList<ExportConfig> &configs() const { return m_configs; }

signals:
    void exportRequested(const ExportConfig &config);

private:
    void pressed();

    QList<ExportConfig> m_configs;
};

IconKind exportFormatIcon(ExportFormat format);
