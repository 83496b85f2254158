#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class AppLocalizations;
class InlineField;
class QGridLayout;
class QToolButton;

// Edits two lists of a record in place: column names and value templates. One
// row per column (name, template, remove), then "Add column". Every edit keeps
// the two lists of equal length (a shorter list, as from hand-edited JSON, is
// padded with empty texts) and then calls `changed`.
class ColumnsEditor : public QWidget {
    Q_OBJECT

public:
    using Changed = std::function<void()>;

    ColumnsEditor(const AppLocalizations &l10n, QStringList *names, QStringList *templates,
                  Changed changed, QWidget *parent = nullptr);

    // Points at the lists (of the same record, possibly moved) and shows them.
    void setLists(QStringList *names, QStringList *templates);
    // Shows the lists' current values; fields being typed in keep their text.
    void refresh();

    int rowCount() const { return static_cast<int>(m_rows.size()); }

private:
    struct Row {
        InlineField *name;
        InlineField *templateField;
        QToolButton *remove;
    };

    void addRow();
    void equalize();
    void notify();
    void edit(int row, bool name, const QString &text);
    void removeColumn(int row);
    void addColumn();

    QStringList *m_names;
    QStringList *m_templates;
    Changed m_changed;
    QGridLayout *m_grid;
    QList<Row> m_rows;
};
