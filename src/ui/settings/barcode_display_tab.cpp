#include "ui/settings/barcode_display_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kFieldMime = QStringLiteral("application/x-videzer-tile-field");

} // namespace

BarcodeDisplayTab::BarcodeDisplayTab(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_config(state.tileConfig().deepCopy())
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    QVBoxLayout *layout = SettingsSection::scrollablePage(this, l10n.videzerTileTitle());
    layout->addWidget(SettingsSection::note(l10n.videzerTileSubtitle(), this));
    layout->addWidget(SettingsSection::heading(l10n.videzerTileSectionFields(), this));

    m_list = new QWidget(this);
    m_list->setObjectName(QStringLiteral("tileFieldList"));
    m_list->setAcceptDrops(true);
    m_list->installEventFilter(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    layout->addWidget(m_list);

    m_addCustom = new QPushButton(l10n.videzerTileAddCustom(), this);
    m_addCustom->setObjectName(QStringLiteral("addCustomFieldButton"));
    m_addCustom->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 18));
    m_addCustom->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_addCustom, QStringLiteral("link"));
    connect(m_addCustom, &QPushButton::clicked, this, &BarcodeDisplayTab::openAddForm);
    layout->addWidget(m_addCustom, 0, Qt::AlignLeft);
    buildAddForm(layout);
    layout->addStretch(1);
    rebuildList();
}

void BarcodeDisplayTab::store()
{
    m_state.updateTileConfig(m_config);
}

void BarcodeDisplayTab::moveField(int from, int gap)
{
    if (moveToGap(m_config.fields, from, gap)) {
        store();
        rebuildList();
    }
}

int BarcodeDisplayTab::gapAt(int y) const
{
    int gap = 0;
    for (QWidget *card : m_cards) {
        if (y > card->geometry().center().y()) {
            ++gap;
        }
    }
    return gap;
}

void BarcodeDisplayTab::rebuildList()
{
    m_cards.clear();
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_config.fields.isEmpty()) {
        auto *empty = SettingsSection::note(AppLocalizations::of(this).videzerTileEmpty(), m_list);
        empty->setObjectName(QStringLiteral("tileFieldsEmpty"));
        m_listLayout->addWidget(empty);
        return;
    }
    for (int i = 0; i < m_config.fields.size(); ++i) {
        QWidget *card = buildCard(i);
        m_cards.append(card);
        m_listLayout->addWidget(card);
    }
}

QWidget *BarcodeDisplayTab::buildCard(int index)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const TileField &field = m_config.fields[index];
    auto *card = new QWidget(m_list);
    card->setObjectName(QStringLiteral("tileFieldCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(card, QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(10, 8, 12, 8);
    column->setSpacing(6);
    auto *line = new QHBoxLayout;
    line->setSpacing(10);

    auto *handle = new QLabel(card);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setPixmap(Icons::pixmap(IconKind::dragHandle, AppColors::onSurfaceFaint(), 20));
    handle->setCursor(Qt::OpenHandCursor);
    handle->setProperty("fieldIndex", index);
    handle->installEventFilter(this);
    line->addWidget(handle);

    if (const WorkflowTileField *workflow = field.asWorkflow()) {
        const QString id = field.id;
        auto *label = new TextLine(workflow->name, [this, id](const QString &text) {
            for (TileField &f : m_config.fields) {
                if (f.id == id) {
                    f.asWorkflow()->name = text;
                }
            }
            store();
        });
        label->setObjectName(QStringLiteral("fieldLabel"));
        label->setPlaceholderText(l10n.videzerTileFieldLabelHint());
        FieldStyle::apply(label, 32, false);
        FieldStyle::allowLongText(label);
        line->addWidget(label, 1);
    } else {
        auto *label =
            new QLabel(localizedVidezerTileBuiltInLabel(l10n, field.asBuiltIn()->type), card);
        label->setObjectName(QStringLiteral("fieldLabel"));
        AppStyle::setRole(label, QStringLiteral("title"));
        line->addWidget(label, 1);
    }

    auto *visible = new QCheckBox(card);
    visible->setObjectName(QStringLiteral("visibleCheck"));
    visible->setChecked(field.visible);
    visible->setToolTip(field.visible ? l10n.videzerTileFieldVisible()
                                      : l10n.videzerTileFieldHidden());
    connect(visible, &QCheckBox::clicked, this, [this, index](bool on) {
        m_config.fields[index].visible = on;
        store();
        QMetaObject::invokeMethod(this, &BarcodeDisplayTab::rebuildList, Qt::QueuedConnection);
    });
    line->addWidget(visible);

    {
        auto *copy = new QToolButton(card);
        copy->setObjectName(QStringLiteral("copyToggle"));
        // A hidden field offers no copy button, but keeps its place: the check
        // boxes of all cards stay in one column.
        QSizePolicy keepPlace = copy->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        copy->setSizePolicy(keepPlace);
        copy->setVisible(field.visible);
        copy->setAutoRaise(true);
        copy->setIcon(Icons::icon(
            IconKind::copy, field.copyable ? AppColors::brand() : AppColors::onSurfaceFaint(), 18));
        copy->setToolTip(field.copyable ? l10n.videzerTileFieldCopyOn()
                                        : l10n.videzerTileFieldCopyOff());
        connect(copy, &QToolButton::clicked, this, [this, index] {
            m_config.fields[index].copyable = !m_config.fields[index].copyable;
            store();
            QMetaObject::invokeMethod(this, &BarcodeDisplayTab::rebuildList, Qt::QueuedConnection);
        });
        line->addWidget(copy);
    }
    if (!field.isBuiltIn()) {
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("removeField"));
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 18));
        connect(remove, &QToolButton::clicked, this, [this, index] {
            m_config.fields.removeAt(index);
            store();
            QMetaObject::invokeMethod(this, &BarcodeDisplayTab::rebuildList, Qt::QueuedConnection);
        });
        line->addWidget(remove);
    }
    column->addLayout(line);
    if (!field.isBuiltIn()) {
        column->addWidget(buildWorkflowLine(index, card));
    }
    return card;
}

QWidget *BarcodeDisplayTab::buildWorkflowLine(int index, QWidget *card)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    auto *line = new QWidget(card);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(30, 0, 0, 0);
    layout->setSpacing(10);
    auto *caption = new QLabel(l10n.videzerTileFieldWorkflow(), line);
    FieldStyle::caption(caption);
    layout->addWidget(caption);
    const QStringList ids = workflowIds();
    if (ids.isEmpty()) {
        layout->addWidget(SettingsSection::note(l10n.videzerTileNoWorkflows(), line), 1);
        return line;
    }
    const WorkflowTileField *workflow = m_config.fields[index].asWorkflow();
    auto *choice =
        new SmallDropdown(ids.contains(workflow->workflowId) ? workflow->workflowId : QString(),
                          ids, workflowLabels(), [this, index](const QString &id) {
                              const QList<Workflow> workflows = m_state.workflows();
                              for (const Workflow &w : workflows) {
                                  if (w.id == id) {
                                      WorkflowTileField *target =
                                          m_config.fields[index].asWorkflow();
                                      target->workflowId = w.id;
                                      target->workflowName = w.name;
                                  }
                              }
                              store();
                          });
    choice->setObjectName(QStringLiteral("fieldWorkflow"));
    choice->setPlaceholderText(l10n.videzerTileSelectWorkflow());
    if (!ids.contains(workflow->workflowId)) {
        choice->setCurrentIndex(-1);
    }
    layout->addWidget(choice, 1);
    return line;
}

void BarcodeDisplayTab::buildAddForm(QVBoxLayout *layout)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("newFieldForm"));
    m_form->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(m_form, QStringLiteral("card"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(16, 12, 16, 12);
    form->setSpacing(8);
    auto *title = new QLabel(l10n.videzerTileNewCustom(), m_form);
    AppStyle::setRole(title, QStringLiteral("title"));
    form->addWidget(title);
    auto *labelCaption = new QLabel(l10n.videzerTileLabel(), m_form);
    FieldStyle::caption(labelCaption);
    form->addWidget(labelCaption);
    m_formLabel = new TextLine(QString(), [](const QString &) {});
    m_formLabel->setObjectName(QStringLiteral("newFieldLabel"));
    m_formLabel->setPlaceholderText(l10n.videzerTileLabelHint());
    FieldStyle::apply(m_formLabel, 34, false);
    FieldStyle::allowLongText(m_formLabel);
    form->addWidget(m_formLabel);
    auto *workflowCaption = new QLabel(l10n.videzerTileWorkflowOutput(), m_form);
    FieldStyle::caption(workflowCaption);
    form->addWidget(workflowCaption);
    m_formWorkflow =
        new SmallDropdown(QString(), {}, {}, [this](const QString &) { refreshAddButton(); });
    m_formWorkflow->setObjectName(QStringLiteral("newFieldWorkflow"));
    form->addWidget(m_formWorkflow);
    auto *noWorkflows = SettingsSection::note(l10n.videzerTileNoWorkflows(), m_form);
    noWorkflows->setObjectName(QStringLiteral("newFieldNoWorkflows"));
    form->addWidget(noWorkflows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(l10n.cancel(), m_form);
    cancel->setObjectName(QStringLiteral("newFieldCancel"));
    AppStyle::setRole(cancel, QStringLiteral("link"));
    connect(cancel, &QPushButton::clicked, this, &BarcodeDisplayTab::closeAddForm);
    buttons->addWidget(cancel);
    m_formAdd = new QPushButton(l10n.videzerTileAddButton(), m_form);
    m_formAdd->setObjectName(QStringLiteral("newFieldAdd"));
    AppStyle::setRole(m_formAdd, QStringLiteral("link"));
    connect(m_formAdd, &QPushButton::clicked, this, &BarcodeDisplayTab::addField);
    buttons->addWidget(m_formAdd);
    form->addLayout(buttons);
    layout->addWidget(m_form);
    m_form->hide();
}

void BarcodeDisplayTab::openAddForm()
{
    const QStringList ids = workflowIds();
    m_formWorkflow->setChoices(ids, workflowLabels(), ids.value(0));
    m_formWorkflow->setVisible(!ids.isEmpty());
    m_form->findChild<QLabel *>(QStringLiteral("newFieldNoWorkflows"))->setVisible(ids.isEmpty());
    m_addCustom->hide();
    m_form->show();
    m_formLabel->setFocus();
    refreshAddButton();
}

void BarcodeDisplayTab::closeAddForm()
{
    m_formLabel->clear();
    m_form->hide();
    m_addCustom->show();
}

void BarcodeDisplayTab::refreshAddButton()
{
    m_formAdd->setEnabled(!m_formWorkflow->currentValue().isEmpty());
}

void BarcodeDisplayTab::addField()
{
    const QString id = m_formWorkflow->currentValue();
    const QList<Workflow> workflows = m_state.workflows();
    const auto workflow = std::find_if(workflows.begin(), workflows.end(),
                                       [&](const Workflow &w) { return w.id == id; });
    if (workflow == workflows.end()) {
        return;
    }
    const QString label = m_formLabel->text().trimmed();
    m_config.fields.append(TileField::workflow(
        workflow->id, workflow->name, label.isEmpty() ? workflow->name : label, true, false));
    store();
    closeAddForm();
    rebuildList();
}

QStringList BarcodeDisplayTab::workflowIds() const
{
    QStringList ids;
    for (const Workflow &w : m_state.workflows()) {
        ids.append(w.id);
    }
    return ids;
}

QStringList BarcodeDisplayTab::workflowLabels() const
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    QStringList labels;
    for (const Workflow &w : m_state.workflows()) {
        labels.append(w.name.isEmpty() ? l10n.videzerTileUnnamed() : w.name);
    }
    return labels;
}

bool BarcodeDisplayTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData()->hasFormat(kFieldMime)) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->mimeData()->hasFormat(kFieldMime)) {
                const int from = drop->mimeData()->data(kFieldMime).toInt();
                drop->acceptProposedAction();
                const int gap = gapAt(drop->position().toPoint().y());
                // After the drag has returned, not inside it.
                QMetaObject::invokeMethod(
                    this, [this, from, gap] { moveField(from, gap); }, Qt::QueuedConnection);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    auto *handle = qobject_cast<QWidget *>(watched);
    if (handle && handle->objectName() == u"dragHandle") {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent *>(event)->position().toPoint();
            m_pressedIndex = handle->property("fieldIndex").toInt();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_pressedIndex >= 0) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            if ((at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                auto *mime = new QMimeData;
                mime->setData(kFieldMime, QByteArray::number(m_pressedIndex));
                auto *drag = new QDrag(handle);
                drag->setMimeData(mime);
                drag->setPixmap(handle->parentWidget()->grab());
                m_pressedIndex = -1;
                drag->exec(Qt::MoveAction);
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_pressedIndex = -1;
        }
    }
    return QWidget::eventFilter(watched, event);
}
