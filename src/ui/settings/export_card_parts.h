#pragma once

#include "ui/settings/export_draft.h"
#include "ui/style/icons.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include <functional>

class AppState;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class SmallDropdown;

// What the cards of the configuration editor share: the working copy, the station
// (for its workflows) and the editor's refresh, called after every edit.
struct ExportEditContext {
    ExportDraft &draft;
    AppState &state;
    std::function<void()> changed;
};

namespace ExportCardParts {

// The side padding of a badge.
inline constexpr int badgePadding = 6;
// A small upper-case label on a tinted pill.
QLabel *badge(const QString &text, QWidget *parent);
// A flat text button in the accent colour.
QPushButton *textButton(const QString &text, QWidget *parent);
// A small flat icon button of a card header; drawn faint while disabled.
QToolButton *iconButton(IconKind icon, const QString &tooltip, QWidget *parent);
// A dim caption for a field.
QLabel *caption(const QString &text, QWidget *parent);
// A dim italic note.
QLabel *italicNote(const QString &text, QWidget *parent);

// A drop-down of the station's workflows by name (`unnamed` for an empty one).
// Choosing one hands its id and name to `chosen`.
SmallDropdown *workflowDropdown(const AppState &state, const QString &hint,
                                std::function<void(const QString &id, const QString &name)> chosen,
                                QWidget *parent);
// Shows the station's workflows, with `currentId` selected only while it exists.
void syncWorkflows(SmallDropdown *dropdown, const AppState &state, const QString &currentId,
                   const QString &unnamed);

} // namespace ExportCardParts

// Keeps one card per id in `layout` from `firstIndex` on, in the order of `ids`:
// cards of new ids are made by `create`, cards of ids that are gone are deleted
// later (one may be sending the click being handled). `shown` is the order the
// layout holds now; only the cards whose place changed are moved, so appending
// to or swapping in a long list stays cheap. Returns the cards in order.
template <typename Card>
QList<Card *> syncCards(QHash<QString, Card *> &cards, const QList<Card *> &shown,
                        const QStringList &ids, QVBoxLayout *layout, int firstIndex,
                        const std::function<Card *(const QString &)> &create)
{
    QHash<QString, Card *> kept;
    QList<Card *> order;
    order.reserve(ids.size());
    for (const QString &id : ids) {
        Card *card = cards.take(id);
        if (!card) {
            card = create(id);
        }
        kept.insert(id, card);
        order.append(card);
    }
    for (Card *gone : std::as_const(cards)) {
        layout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    cards = std::move(kept);
    const QSet<Card *> staying(order.cbegin(), order.cend());
    QList<Card *> before;
    before.reserve(shown.size());
    for (Card *card : shown) {
        if (staying.contains(card)) {
            before.append(card);
        }
    }
    qsizetype first = 0;
    while (first < order.size() && first < before.size() && order[first] == before[first]) {
        ++first;
    }
    qsizetype tail = 0;
    while (tail < order.size() - first && tail < before.size() - first &&
           order[order.size() - 1 - tail] == before[before.size() - 1 - tail]) {
        ++tail;
    }
    for (qsizetype i = first; i < order.size() - tail; ++i) {
        layout->removeWidget(order[i]);
        layout->insertWidget(firstIndex + int(i), order[i]);
        order[i]->show();
    }
    return order;
}
