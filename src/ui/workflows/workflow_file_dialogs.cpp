#include "ui/workflows/workflow_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

class QtFileDialogs : public WorkflowFileDialogs {
public:
    void chooseSavePath(QWidget *parent, const QString &title, const QString &proposedName,
                        const QString &extension, Done done) override
    {
        QFileDialog *dialog = create(parent, title, extension, std::move(done));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(extension);
        dialog->selectFile(proposedName);
        dialog->open();
    }

    void chooseOpenPath(QWidget *parent, const QString &title, const QString &extension,
                        Done done) override
    {
        QFileDialog *dialog = create(parent, title, extension, std::move(done));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->open();
    }

private:
    static QFileDialog *create(QWidget *parent, const QString &title, const QString &extension,
                               Done done)
    {
        auto *dialog = new QFileDialog(
            parent, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setNameFilter(u"*.%1"_s.arg(extension));
        // Exactly one answer, whichever way the dialog ends.
        auto answer = std::make_shared<Done>(std::move(done));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString &path) {
            if (*answer) {
                std::exchange(*answer, nullptr)(path);
            }
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [answer](int) {
            if (*answer) {
                std::exchange(*answer, nullptr)(QString());
            }
        });
        return dialog;
    }
};

} // namespace

WorkflowFileDialogs &WorkflowFileDialogs::system()
{
    static QtFileDialogs dialogs;
    return dialogs;
}
