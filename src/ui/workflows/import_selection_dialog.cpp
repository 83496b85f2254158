#include "ui/workflows/import_selection_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/style/app_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ImportSelectionDialog::ImportSelectionDialog(const QList<Workflow> &workflows, QWidget *parent)
    : QDialog(parent), m_workflows(workflows), m_import(new QPushButton(this)),
      m_cancel(new QPushButton(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent);
    setObjectName(u"importSelectionDialog"_s);
    setWindowTitle(l10n.workflowsImportDialogTitle());
    AppStyle::makeSheet(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    auto *title = new QLabel(l10n.workflowsImportDialogTitle(), this);
    AppStyle::setRole(title, u"dialogTitle"_s);
    layout->addWidget(title);
    layout->addWidget(new QLabel(l10n.workflowsImportSelectPrompt(), this));

    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    for (const Workflow &workflow : workflows) {
        auto *box = new QCheckBox(workflow.name, list);
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &ImportSelectionDialog::updateImportButton);
        listLayout->addWidget(box);
        m_boxes.append(box);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(maxListHeight);
    layout->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel->setText(l10n.cancel());
    buttons->addWidget(m_cancel);
    m_import->setDefault(true);
    AppStyle::setRole(m_import, u"primary"_s);
    buttons->addWidget(m_import);
    layout->addLayout(buttons);
    connect(m_import, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    updateImportButton();
}

QList<Workflow> ImportSelectionDialog::chosen() const
{
    QList<Workflow> result;
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked()) {
            result.append(m_workflows[i]);
        }
    }
    return result;
}

void ImportSelectionDialog::updateImportButton()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const qsizetype count = chosen().size();
    m_import->setText(count > 0 ? l10n.workflowsImportButtonWithCount(count)
                                : l10n.workflowsImportButton());
    m_import->setEnabled(count > 0);
}
