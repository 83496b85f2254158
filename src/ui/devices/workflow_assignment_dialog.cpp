/*
 * Builds a dialog with one check box per workflow and writes the choice back for one device. The
 * constructor reads the workflows and the stored assignment from AppState into a working list of
 * ticked ids, which the boxes then edit. Nothing is written to AppState until Save; Cancel only
 * closes the dialog. AppState is held by reference and must outlive the dialog.
 */
#include "ui/devices/workflow_assignment_dialog.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/devices/device_list.h"
#include "ui/style/app_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

WorkflowAssignmentDialog::WorkflowAssignmentDialog(const QString &deviceKey,
                                                   const QString &deviceName, AppState &state,
                                                   QWidget *parent)
    : QDialog(parent), m_deviceKey(deviceKey), m_state(state), m_save(new QPushButton(this)),
      m_cancel(new QPushButton(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setWindowTitle(deviceName);
    setMinimumWidth(380);
    AppStyle::makeSheet(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(deviceName, this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *body = new QLabel(l10n.videzerDevicesPageWorkflowDialogBody(), this);
    body->setWordWrap(true);
    AppStyle::setRole(body, QStringLiteral("caption"));
    layout->addWidget(body);

    const QList<Workflow> workflows = state.workflows();
    QStringList allIds;
    for (const Workflow &workflow : workflows) {
        allIds.append(workflow.id);
    }
    // A device without a stored assignment starts with every workflow ticked, whereas a stored
    // empty list starts with none. A stored id that matches no current workflow stays in the list,
    // as it has no box to untick.
    m_ticked = state.getDeviceWorkflowIds(deviceKey).value_or(allIds);

    if (workflows.isEmpty()) {
        auto *none = new QLabel(l10n.videzerDevicesPageNoWorkflows(), this);
        AppStyle::setRole(none, QStringLiteral("muted"));
        layout->addWidget(none);
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(320);
        // Created without a parent because setWidget() below hands it to the scroll area, which
        // then owns it.
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        for (const Workflow &workflow : workflows) {
            auto *box = new QCheckBox(workflow.name, list);
            // Set before the signal is connected, so that the initial state does not run the
            // handler and reorder the ticked ids.
            box->setChecked(m_ticked.contains(workflow.id));
            const QString id = workflow.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                // Removing first keeps the id from entering twice. A box ticked again puts its id
                // at the end: with a, b, c, unticking and ticking a gives b, c, a.
                m_ticked.removeAll(id);
                if (on) {
                    m_ticked.append(id);
                }
            });
            m_boxes.append(box);
            rows->addWidget(box);
            if (!workflow.enabled) {
                auto *disabled = new QLabel(l10n.videzerDevicesPageWorkflowDisabled(), list);
                disabled->setContentsMargins(24, 0, 0, 0);
                AppStyle::setRole(disabled, QStringLiteral("small"));
                rows->addWidget(disabled);
            }
        }
        rows->addStretch();
        scroll->setWidget(list);
        layout->addWidget(scroll);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel->setText(l10n.cancel());
    m_save->setText(l10n.save());
    m_save->setDefault(true);
    AppStyle::setRole(m_save, QStringLiteral("primary"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &WorkflowAssignmentDialog::save);
}

void WorkflowAssignmentDialog::save()
{
    // Read again rather than kept from the constructor, so that assignmentToStore() gets the
    // workflows that exist at the moment of saving.
    QStringList allIds;
    for (const Workflow &workflow : m_state.workflows()) {
        allIds.append(workflow.id);
    }
    m_state.setDeviceWorkflows(m_deviceKey, assignmentToStore(m_ticked, allIds));
    accept();
}
