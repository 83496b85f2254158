#include "ui/scans/export_progress_dialog.h"

#include "ui/controls/busy_spinner.h"
#include "ui/style/app_style.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>

ExportProgressDialog::ExportProgressDialog(const QString &text, QWidget *parent)
    : QDialog(parent), m_text(new QLabel(text, this))
{
    setModal(true);
    setFixedWidth(dialogWidth);
    // No title bar: it would offer a close button that cannot close.
    AppStyle::makeSheet(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(new BusySpinner(20, this), 0, Qt::AlignVCenter);
    m_text->setWordWrap(true);
    layout->addWidget(m_text, 1);
}

void ExportProgressDialog::finish()
{
    m_finished = true;
    done(QDialog::Accepted);
}

void ExportProgressDialog::reject()
{
    // Escape and the window manager's close leave the export running in view.
    if (m_finished) {
        QDialog::reject();
    }
}

void ExportProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_finished) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}
