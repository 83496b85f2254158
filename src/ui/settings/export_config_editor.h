#pragma once

#include "ui/settings/export_card_parts.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

class ChoiceMenu;
class ExportColumnCard;
class QLabel;
class QPushButton;
class QScrollArea;
class TextLine;

// Edits one export configuration on a working copy: name, format, columns with
// their rules and actions. Only Save hands the copy to the station; the editor is
// dropped with its unsaved edits when the selection changes or the tab closes.
// Column cards are made as they scroll into view, so a configuration with
// thousands of columns opens at once.
class ExportConfigEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int savedLookMs = 2000;
    static constexpr int formatWidth = 160;
    // Cards made at first and each time the view nears the end of those made.
    static constexpr int cardBatch = 40;

    ExportConfigEditor(AppState &state, const ExportConfig &stored, QWidget *parent = nullptr);

    QString configId() const { return m_draft.config().id; }
    const ExportConfig &workingCopy() const { return m_draft.config(); }

    // Shows the working copy's current state; run after every edit and when the
    // station announces a change (its workflows may have changed).
    void refresh();

    void save();
    bool isSavedLook() const { return m_savedLook; }
    void endSavedLook();
    const QTimer &savedTimer() const { return m_savedTimer; }

    TextLine *nameField() const { return m_name; }
    SmallDropdown *formatChoice() const { return m_format; }
    QPushButton *addColumnButton() const { return m_addColumn; }
    ChoiceMenu *addColumnMenu() const { return m_menu; }
    QPushButton *saveButton() const { return m_save; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The cards made so far, in column order.
    QList<ExportColumnCard *> columnCards() const { return m_order; }

signals:
    // The working copy was handed to the station.
    void saved();

private:
    void addColumn(const QString &key);
    void styleSaveButton();
    void showMoreWhenNearEnd();
    void showChunksNearView();

    AppState &m_state;
    ExportDraft m_draft;
    ExportEditContext m_context;
    TextLine *m_name;
    SmallDropdown *m_format;
    QScrollArea *m_scroll;
    QVBoxLayout *m_columnsLayout;
    QLabel *m_noColumns;
    QPushButton *m_addColumn;
    ChoiceMenu *m_menu;
    QPushButton *m_save;
    QHash<QString, ExportColumnCard *> m_cards;
    QList<ExportColumnCard *> m_order;
    QList<QWidget *> m_chunks;
    QList<QList<ExportColumnCard *>> m_chunkOrders;
    int m_shown = cardBatch;
    bool m_loadingMore = false;
    QTimer m_savedTimer;
    bool m_savedLook = false;
};
