#pragma once

#include "ui/settings/export_draft.h"

#include <QWidget>

class AppState;
class ExportConfigEditor;
class ExportConfigListView;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RefreshCoalescer;

// The Export tab: the list of export configurations on the left (select, delete,
// drag to reorder, New Config) and the editor of the selected one on the right.
// Under both, the place of the Google account panel, shown while a stored
// configuration writes to Google Sheets.
class GoogleAccountPanel;
class UrlOpener;

class ExportTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int listWidth = 220;

    // `urlOpener` shows the Google consent page; it must outlive the tab.
    ExportTab(AppState &state, UrlOpener *urlOpener = nullptr, QWidget *parent = nullptr);

    QString selectedId() const { return m_selection.selectedId(); }
    void select(const QString &id);

    ExportConfigListView *configList() const { return m_list; }
    QLabel *emptyListNote() const { return m_emptyList; }
    QPushButton *newConfigButton() const { return m_newConfig; }
    // Null while nothing is selected.
    ExportConfigEditor *editor() const { return m_editor; }
    QLabel *noSelectionNote() const { return m_noSelection; }
    QWidget *googleAccountPlace() const { return m_googlePlace; }
    GoogleAccountPanel *googleAccountPanel() const { return m_googlePanel; }

private:
    void stationChanged();
    void showList();
    void showEditor();
    void addConfig();

    AppState &m_state;
    ExportSelection m_selection;
    ExportConfigListView *m_list;
    QLabel *m_emptyList;
    QPushButton *m_newConfig;
    QVBoxLayout *m_editorPlace;
    QLabel *m_noSelection;
    ExportConfigEditor *m_editor = nullptr;
    QWidget *m_googleDivider;
    GoogleAccountPanel *m_googlePanel;
    QWidget *m_googlePlace;
    RefreshCoalescer *m_coalescer;
};
