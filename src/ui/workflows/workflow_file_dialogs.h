#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

// Where a file chooser opens for each kind of file (named by its extension): in
// the folder of the file last chosen for that kind while the station runs, else
// in the documents folder, else in the home folder. Folders that are gone are
// passed over.
class FileDialogFolders {
public:
    QString startFolder(const QString &kind) const;
    void remember(const QString &kind, const QString &chosenPath);

private:
    QHash<QString, QString> m_folders;
};

// The platform's file choosers as the Workflows tab uses them. Both answer later
// through `done`: the chosen path, or an empty text when the user cancelled.
class WorkflowFileDialogs {
public:
    using Done = std::function<void(const QString &path)>;

    virtual ~WorkflowFileDialogs() = default;

    virtual void chooseSavePath(QWidget *parent, const QString &title, const QString &proposedName,
                                const QString &extension, Done done) = 0;
    virtual void chooseOpenPath(QWidget *parent, const QString &title, const QString &extension,
                                Done done) = 0;

    // QFileDialog, opened window-modal over `parent` in the folder FileDialogFolders
    // gives, with no file name filled in unless one is proposed.
    static WorkflowFileDialogs &system();
};
