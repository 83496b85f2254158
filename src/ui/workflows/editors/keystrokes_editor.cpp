#include "ui/workflows/editors/keystrokes_editor.h"

#include "ui/controls/control_platform.h"
#include "ui/controls/wrap_label.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QToolButton>

#include <array>

namespace {

constexpr int kStepIconSize = 14;

// The modifier check boxes: their labels are the same in every language. The
// last modifier is the Super key here, where other systems have Cmd or Win.
struct Modifier {
    const char *name;
    const char *label;
    bool SpecialKeystrokeStep::*flag;
};
constexpr std::array kModifiers{
    Modifier{"stepCtrl", "Ctrl", &SpecialKeystrokeStep::ctrl},
    Modifier{"stepShift", "Shift", &SpecialKeystrokeStep::shift},
    Modifier{"stepAlt", "Alt", &SpecialKeystrokeStep::alt},
    Modifier{"stepMeta", "Super", &SpecialKeystrokeStep::meta},
};

constexpr NumberRule kRepeatRule = NumberRule::keepBelow(1);

QToolButton *stepIconButton(IconKind icon, const QString &tooltip, const char *name,
                            QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Icons::icon(icon, AppColors::onSurfaceDim(), kStepIconSize));
    button->setToolTip(tooltip);
    return button;
}

QLabel *stepCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    FieldStyle::caption(label);
    FieldStyle::labelColumn(label, SendKeystrokesEditor::captionWidth);
    return label;
}

} // namespace

// One bordered row: a text step or a key step at a position of the list.
class KeystrokeStepRow : public QFrame {
public:
    struct Actions {
        std::function<void(const std::function<void(KeystrokeStep &)> &)> edit;
        std::function<void(int)> move;
        std::function<void()> remove;
    };

    KeystrokeStepRow(const AppLocalizations &l10n, const KeystrokeStep &step, Actions actions,
                     QWidget *parent)
        : QFrame(parent), m_isText(std::holds_alternative<TextKeystrokeStep>(step.kind)),
          m_actions(std::move(actions))
    {
        setObjectName(QStringLiteral("keystrokeStep"));
        AppStyle::setRole(this, QStringLiteral("outlined"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 6, 4, 6);
        layout->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        layout->addLayout(top);
        if (m_isText) {
            top->addWidget(stepCaption(l10n.workflowEditorKeystrokeText(), this));
            m_text = new BareField(
                {}, false,
                [this](const QString &text) {
                    m_actions.edit([&text](KeystrokeStep &step) {
                        std::get<TextKeystrokeStep>(step.kind).text = text;
                    });
                },
                this);
            m_text->setObjectName(QStringLiteral("stepText"));
            top->addWidget(m_text, 1);
        } else {
            top->addWidget(stepCaption(l10n.workflowEditorKeystrokeKey(), this));
            QStringList values;
            QStringList labels;
            for (const SpecialKeyInfo &info : kSpecialKeys) {
                values.append(QString::fromLatin1(info.name));
                labels.append(QString::fromUtf8(info.label));
            }
            m_key = new SmallDropdown({}, values, labels, [this](const QString &value) {
                m_actions.edit([&value](KeystrokeStep &step) {
                    std::get<SpecialKeystrokeStep>(step.kind).key = *specialKeyFromName(value);
                });
            });
            m_key->setObjectName(QStringLiteral("stepKey"));
            top->addWidget(m_key, 1);
        }
        m_up =
            stepIconButton(IconKind::arrowUp, l10n.workflowEditorKeystrokeMoveUp(), "moveUp", this);
        m_down = stepIconButton(IconKind::arrowDown, l10n.workflowEditorKeystrokeMoveDown(),
                                "moveDown", this);
        auto *remove = stepIconButton(IconKind::close, l10n.workflowEditorKeystrokeRemove(),
                                      "removeStep", this);
        connect(m_up, &QToolButton::clicked, this, [this] { m_actions.move(-1); });
        connect(m_down, &QToolButton::clicked, this, [this] { m_actions.move(1); });
        connect(remove, &QToolButton::clicked, this, [this] { m_actions.remove(); });
        top->addWidget(m_up);
        top->addWidget(m_down);
        top->addWidget(remove);
        if (m_isText) {
            return;
        }
        auto *second = new QHBoxLayout;
        second->setSpacing(10);
        second->addSpacing(SendKeystrokesEditor::captionWidth + 6);
        for (const Modifier &modifier : kModifiers) {
            auto *box = new QCheckBox(QString::fromLatin1(modifier.label), this);
            box->setObjectName(QString::fromLatin1(modifier.name));
            const auto flag = modifier.flag;
            connect(box, &QCheckBox::clicked, this, [this, flag](bool on) {
                m_actions.edit([flag, on](KeystrokeStep &step) {
                    std::get<SpecialKeystrokeStep>(step.kind).*flag = on;
                });
            });
            m_modifiers.append(box);
            second->addWidget(box);
        }
        second->addSpacing(6);
        second->addWidget(new QLabel(l10n.workflowEditorKeystrokeRepeat(), this));
        m_repeat = new BareField(
            {}, true,
            [this](const QString &text) {
                const auto value = numberFieldValue(text, kRepeatRule);
                m_actions.edit([&value](KeystrokeStep &step) {
                    if (value) {
                        std::get<SpecialKeystrokeStep>(step.kind).repeat = *value;
                    }
                });
            },
            this);
        m_repeat->setObjectName(QStringLiteral("stepRepeat"));
        m_repeat->setFixedWidth(SendKeystrokesEditor::repeatWidth);
        second->addWidget(m_repeat);
        second->addStretch(1);
        layout->addLayout(second);
    }

    bool fits(const KeystrokeStep &step) const
    {
        return m_isText == std::holds_alternative<TextKeystrokeStep>(step.kind);
    }

    // Shows the step now at this row's position.
    void showStep(const KeystrokeStep &step, bool first, bool last)
    {
        m_up->setEnabled(!first);
        m_down->setEnabled(!last);
        if (const auto *text = std::get_if<TextKeystrokeStep>(&step.kind)) {
            m_text->syncText(text->text);
            return;
        }
        const auto &key = std::get<SpecialKeystrokeStep>(step.kind);
        m_key->setCurrentValue(enumName(key.key));
        for (qsizetype i = 0; i < m_modifiers.size(); ++i) {
            m_modifiers[i]->setChecked(key.*kModifiers[i].flag);
        }
        // A text that gives the count, or that the user is typing and that leaves the
        // count alone ("", "0"), stays; otherwise the row shows the step now in its place.
        const auto shown = numberFieldValue(m_repeat->text(), kRepeatRule);
        if (shown ? *shown != key.repeat : !m_repeat->hasFocus()) {
            m_repeat->syncText(QString::number(key.repeat));
        }
    }

private:
    bool m_isText;
    Actions m_actions;
    BareField *m_text = nullptr;
    SmallDropdown *m_key = nullptr;
    QList<QCheckBox *> m_modifiers;
    BareField *m_repeat = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

SendKeystrokesEditor::SendKeystrokesEditor(RuleAction &action, Changed changed, QWidget *parent)
    : KindEditor(action, std::move(changed), parent), m_rowsLayout(new QVBoxLayout),
      m_empty(new WrapLabel(l10n().workflowEditorKeystrokesNoSteps(), this))
{
    addInfo(controlTypingRoute() == TypingRoute::remoteDesktop
                ? l10n().workflowEditorKeystrokesInfoWayland()
                : l10n().workflowEditorKeystrokesInfo());
    FieldStyle::caption(m_empty);
    m_empty->setWordWrap(true);
    form()->addWidget(m_empty);
    m_rowsLayout->setSpacing(6);
    form()->addLayout(m_rowsLayout);
    auto *buttons = new QHBoxLayout;
    auto *addText = new QPushButton(Icons::icon(IconKind::textCursor, AppColors::accentText(), 14),
                                    l10n().workflowEditorKeystrokesAddText(), this);
    addText->setObjectName(QStringLiteral("addTextStep"));
    auto *addKey = new QPushButton(Icons::icon(IconKind::keyboard, AppColors::accentText(), 14),
                                   l10n().workflowEditorKeystrokesAddKey(), this);
    addKey->setObjectName(QStringLiteral("addKeyStep"));
    for (QPushButton *button : {addText, addKey}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    form()->addLayout(buttons);
    connect(addText, &QPushButton::clicked, this, [this] {
        record().steps.append(KeystrokeStep{TextKeystrokeStep{QStringLiteral("[value]")}});
        edited(true);
    });
    connect(addKey, &QPushButton::clicked, this, [this] {
        record().steps.append(KeystrokeStep{SpecialKeystrokeStep{}});
        edited(true);
    });
    onRefresh([this] { showSteps(); });
    refresh();
}

void SendKeystrokesEditor::showSteps()
{
    const QList<KeystrokeStep> &steps = record().steps;
    setShown(m_empty, steps.isEmpty());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (i < m_rows.size() && m_rows[i]->fits(steps[i])) {
            continue;
        }
        const int index = static_cast<int>(i);
        auto *row = new KeystrokeStepRow(
            l10n(), steps[i],
            {[this, index](const auto &edit) { editStep(index, edit); },
             [this, index](int by) { moveStep(index, by); }, [this, index] { removeStep(index); }},
            this);
        if (i < m_rows.size()) {
            // The pressed button may be in the row being replaced.
            // The layout hands back the old row's item, which is ours to delete.
            delete m_rowsLayout->replaceWidget(m_rows[i], row);
            m_rows[i]->hide();
            m_rows[i]->deleteLater();
            m_rows[i] = row;
        } else {
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
    }
    while (m_rows.size() > steps.size()) {
        KeystrokeStepRow *row = m_rows.takeLast();
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        m_rows[i]->showStep(steps[i], i == 0, i == steps.size() - 1);
    }
}

void SendKeystrokesEditor::editStep(int index, const std::function<void(KeystrokeStep &)> &edit)
{
    QList<KeystrokeStep> &steps = record().steps;
    if (index < steps.size()) {
        edit(steps[index]);
        edited(true);
    }
}

void SendKeystrokesEditor::moveStep(int index, int by)
{
    QList<KeystrokeStep> &steps = record().steps;
    const int target = index + by;
    if (index >= steps.size() || target < 0 || target >= steps.size()) {
        return;
    }
    // Swapped by copies: GCC 12 misreads the moves of the step variant.
    const KeystrokeStep step = steps[index];
    steps[index] = steps[target];
    steps[target] = step;
    edited(true);
}

void SendKeystrokesEditor::removeStep(int index)
{
    QList<KeystrokeStep> &steps = record().steps;
    if (index < steps.size()) {
        steps.removeAt(index);
        edited(true);
    }
}
