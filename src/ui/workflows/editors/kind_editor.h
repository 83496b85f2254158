#pragma once

#include "l10n/app_localizations.h"
#include "records/rule_action.h"
#include "ui/controls/action_field.h"
#include "ui/controls/columns_editor.h"
#include "ui/controls/field_style.h"
#include "ui/controls/info_box.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/placeholder_hints.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/switch_row.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_switch.h"
#include "ui/controls/wrap_label.h"
#include "ui/workflows/action_editor.h"
#include "ui/workflows/editors/number_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QVBoxLayout>

#include <functional>
#include <variant>

// Shows or hides a widget only when that changes something.
inline void setShown(QWidget *widget, bool shown)
{
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

// The base of the editors of one action kind: a column of controls, each bound
// to a field of the record. Building a control registers how it shows the
// record; refresh() runs those, and each only touches a control whose shown value
// differs from the record, so refreshing after every keystroke is cheap and never
// disturbs the field being typed in.
//
// The input widget of every control is named after the record field it writes
// (its JSON key), so tests and tools find it by object name.
template <typename Kind> class KindEditor : public ActionEditor {
public:
    KindEditor(RuleAction &action, Changed changed, QWidget *parent)
        : ActionEditor(action, std::move(changed), parent), m_l10n(AppLocalizations::of(this)),
          m_form(new QVBoxLayout(this))
    {
        m_form->setContentsMargins(0, 0, 0, 0);
        m_form->setSpacing(8);
    }

    void refresh() override
    {
        for (const auto &show : m_shows) {
            show();
        }
    }

protected:
    using Text = QString Kind::*;
    using Number = qint64 Kind::*;
    using Flag = bool Kind::*;

    Kind &record() { return std::get<Kind>(action().kind); }
    const AppLocalizations &l10n() const { return m_l10n; }
    QVBoxLayout *form() const { return m_form; }

    void onRefresh(std::function<void()> show) { m_shows.append(std::move(show)); }

    // After an edit: shows the record again when the edit changes which controls
    // are shown, then tells the workflow editor.
    void edited(bool reshow = false)
    {
        if (reshow) {
            refresh();
        }
        notifyChanged();
    }

    ActionField *addText(const char *key, const QString &label, const QString &hint,
                         ActionField::Options options, Text member)
    {
        auto *field = new ActionField(label, record().*member, hint, options,
                                      [this, member](const QString &t) {
                                          record().*member = t;
                                          edited();
                                      });
        field->input()->setObjectName(QString::fromLatin1(key));
        m_form->addWidget(field);
        onRefresh([this, field, member] { field->setText(record().*member); });
        return field;
    }

    // A number in an action field (no input filter) or a digits-only labelled field.
    QWidget *addNumber(const char *key, const QString &label, const QString &hint, NumberRule rule,
                       Number member, bool digitsOnly)
    {
        auto write = [this, member, rule](const QString &text) {
            if (const auto value = numberFieldValue(text, rule)) {
                record().*member = *value;
            }
            edited();
        };
        QWidget *control = nullptr;
        std::function<QString()> shown;
        std::function<void(const QString &)> show;
        if (digitsOnly) {
            auto *field =
                new LabeledField(label, QString::number(record().*member), true, write, this);
            field->input()->setObjectName(QString::fromLatin1(key));
            control = field;
            shown = [field] { return field->text(); };
            show = [field](const QString &text) { field->setText(text); };
        } else {
            auto *field =
                new ActionField(label, QString::number(record().*member), hint, {}, write, this);
            field->input()->setObjectName(QString::fromLatin1(key));
            control = field;
            shown = [field] { return field->text(); };
            show = [field](const QString &text) { field->setText(text); };
        }
        m_form->addWidget(control);
        onRefresh([this, member, rule, shown, show] {
            // A text that gives the record's value, or leaves the record alone, stays.
            const auto value = numberFieldValue(shown(), rule);
            if (value && *value != record().*member) {
                show(QString::number(record().*member));
            }
        });
        return control;
    }

    SwitchRow *addSwitch(const char *key, const QString &title, const QString &subtitle,
                         Flag member)
    {
        auto *row = new SwitchRow(title, subtitle, record().*member, [this, member](bool on) {
            record().*member = on;
            edited();
        });
        row->toggle()->setObjectName(QString::fromLatin1(key));
        m_form->addWidget(row);
        onRefresh([this, row, member] { row->setValue(record().*member); });
        return row;
    }

    // A drop-down in a row after a label column; `get` and `set` convert the record
    // field to and from the drop-down's values.
    SmallDropdown *addDropdown(const char *key, const QString &label, int labelWidth, int width,
                               const QStringList &values, const QStringList &labels,
                               std::function<QString(const Kind &)> get,
                               std::function<void(Kind &, const QString &)> set,
                               bool reshow = false)
    {
        auto *dropdown = new SmallDropdown(
            get(record()), values, labels,
            [this, set, reshow](const QString &value) {
                set(record(), value);
                edited(reshow);
            },
            width);
        dropdown->setObjectName(QString::fromLatin1(key));
        m_form->addWidget(labeledRow(label, labelWidth, dropdown));
        onRefresh([this, dropdown, get] { dropdown->setCurrentValue(get(record())); });
        return dropdown;
    }

    QWidget *labeledRow(const QString &label, int labelWidth, QWidget *control)
    {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *caption = new WrapLabel(label, row);
        FieldStyle::caption(caption);
        FieldStyle::labelColumn(caption, labelWidth);
        layout->addWidget(caption);
        control->setParent(row);
        layout->addWidget(control);
        layout->addStretch(1);
        return row;
    }

    InfoBox *addInfo(const QString &text)
    {
        auto *box = new InfoBox(text, this);
        m_form->addWidget(box);
        return box;
    }

    PlaceholderHints *addPlaceholders(bool extended, const QString &title = {})
    {
        auto *hints = new PlaceholderHints(m_l10n, extended, title, this);
        m_form->addWidget(hints);
        return hints;
    }

    ColumnsEditor *addColumns(QStringList Kind::*names, QStringList Kind::*templates)
    {
        auto *columns = new ColumnsEditor(
            m_l10n, &(record().*names), &(record().*templates), [this] { edited(); }, this);
        m_form->addWidget(columns);
        onRefresh([this, columns, names, templates] {
            columns->setLists(&(record().*names), &(record().*templates));
        });
        return columns;
    }

private:
    const AppLocalizations &m_l10n;
    QVBoxLayout *m_form;
    QList<std::function<void()>> m_shows;
};
