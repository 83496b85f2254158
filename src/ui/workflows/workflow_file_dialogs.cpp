#include "ui/workflows/workflow_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString FileDialogFolders::startFolder(const QString &kind) const
{
    for (const QString &folder :
         {m_folders.value(kind),
          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::rootPath();
}

void FileDialogFolders::remember(const QString &kind, const QString &chosenPath)
{
    if (!chosenPath.isEmpty()) {
        m_folders.insert(kind, QFileInfo(chosenPath).absolutePath());
    }
}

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
    QFileDialog *create(QWidget *parent, const QString &title, const QString &extension, Done done)
    {
        // The folder is set apart from the constructor, which would take the last
        // part of a folder that does not exist for a file name to fill in.
        auto *dialog = new QFileDialog(parent, title);
        dialog->setDirectory(m_folders.startFolder(extension));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setNameFilter(u"*.%1"_s.arg(extension));
        // Exactly one answer, whichever way the dialog ends.
        auto answer = std::make_shared<Done>(std::move(done));
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [this, answer, extension](const QString &path) {
                             m_folders.remember(extension, path);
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

    FileDialogFolders m_folders;
};

} // namespace

WorkflowFileDialogs &WorkflowFileDialogs::system()
{
    static QtFileDialogs dialogs;
    return dialogs;
}
