#pragma once

#include <QString>

#include <functional>

class QWidget;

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

    // QFileDialog, opened window-modal over `parent`.
    static WorkflowFileDialogs &system();
};
