#include "ui/controls/columns_editor.h"

#include "l10n/app_localizations.h"
#include "ui/controls/field_style.h"
#include "ui/controls/text_line.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderRow = 0;

} // namespace

ColumnsEditor::ColumnsEditor(const AppLocalizations &l10n, QStringList *names,
                             QStringList *templates, Changed changed, QWidget *parent)
    : QWidget(parent), m_names(names), m_templates(templates), m_changed(std::move(changed)),
      m_grid(new QGridLayout)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(4);
    m_grid->setColumnStretch(0, 2);
    m_grid->setColumnStretch(1, 3);
    auto *nameHeader = new QLabel(l10n.workflowEditorColumnNameHeader(), this);
    auto *templateHeader = new QLabel(l10n.workflowEditorValueTemplateHeader(), this);
    FieldStyle::caption(nameHeader);
    FieldStyle::caption(templateHeader);
    m_grid->addWidget(nameHeader, kHeaderRow, 0);
    m_grid->addWidget(templateHeader, kHeaderRow, 1);
    layout->addLayout(m_grid);
    auto *add = new QPushButton(Icons::icon(IconKind::plus, AppColors::accentText(), 14),
                                l10n.workflowEditorAddColumnButton(), this);
    add->setObjectName(QStringLiteral("addColumn"));
    add->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(add, QStringLiteral("link"));
    connect(add, &QPushButton::clicked, this, &ColumnsEditor::addColumn);
    layout->addWidget(add, 0, Qt::AlignLeft);
    refresh();
}

void ColumnsEditor::setLists(QStringList *names, QStringList *templates)
{
    m_names = names;
    m_templates = templates;
    refresh();
}

void ColumnsEditor::refresh()
{
    const auto count = std::max(m_names->size(), m_templates->size());
    while (m_rows.size() < count) {
        addRow();
    }
    while (m_rows.size() > count) {
        // Later: the pressed remove button may be one of them.
        const Row row = m_rows.takeLast();
        for (QWidget *widget :
             {static_cast<QWidget *>(row.name), static_cast<QWidget *>(row.templateField),
              static_cast<QWidget *>(row.remove)}) {
            m_grid->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        m_rows[i].name->syncText(m_names->value(i));
        m_rows[i].templateField->syncText(m_templates->value(i));
    }
}

void ColumnsEditor::addRow()
{
    const int index = static_cast<int>(m_rows.size());
    Row row;
    row.name = new InlineField(QString(), false,
                               [this, index](const QString &text) { edit(index, true, text); });
    row.name->setObjectName(QStringLiteral("columnName"));
    row.templateField = new InlineField(
        QString(), true, [this, index](const QString &text) { edit(index, false, text); });
    row.templateField->setObjectName(QStringLiteral("columnTemplate"));
    row.remove = new QToolButton;
    row.remove->setObjectName(QStringLiteral("removeColumn"));
    row.remove->setAutoRaise(true);
    row.remove->setCursor(Qt::PointingHandCursor);
    row.remove->setIcon(Icons::icon(IconKind::close, AppColors::onSurfaceMuted(), 14));
    connect(row.remove, &QToolButton::clicked, this, [this, index] { removeColumn(index); });
    m_grid->addWidget(row.name, index + 1, 0);
    m_grid->addWidget(row.templateField, index + 1, 1);
    m_grid->addWidget(row.remove, index + 1, 2);
    m_rows.append(row);
}

void ColumnsEditor::notify()
{
    if (m_changed) {
        m_changed();
    }
}

void ColumnsEditor::equalize()
{
    const auto count = std::max(m_names->size(), m_templates->size());
    while (m_names->size() < count) {
        m_names->append(QString());
    }
    while (m_templates->size() < count) {
        m_templates->append(QString());
    }
}

void ColumnsEditor::edit(int row, bool name, const QString &text)
{
    equalize();
    if (row >= m_names->size()) {
        return;
    }
    (name ? *m_names : *m_templates)[row] = text;
    notify();
}

void ColumnsEditor::removeColumn(int row)
{
    equalize();
    if (row >= m_names->size()) {
        return;
    }
    m_names->removeAt(row);
    m_templates->removeAt(row);
    refresh();
    notify();
}

void ColumnsEditor::addColumn()
{
    equalize();
    m_names->append(QStringLiteral("col%1").arg(m_names->size() + 1));
    m_templates->append(QStringLiteral("[value]"));
    refresh();
    notify();
}
