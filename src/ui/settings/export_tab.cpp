#include "ui/settings/export_tab.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/refresh_coalescer.h"
#include "ui/settings/export_config_editor.h"
#include "ui/settings/export_config_list.h"
#include "ui/settings/google_account_panel.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QWidget *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    AppStyle::setRole(line, u"divider"_s);
    if (orientation == Qt::Vertical) {
        line->setFixedWidth(1);
    } else {
        line->setFixedHeight(1);
    }
    return line;
}

// The largest size up to 16 px at which every word of `text` fits in `width`, so
// a long compound word of a translation is never cut.
int headingPixelSize(const QString &text, int width)
{
    QFont font;
    font.setBold(true);
    int size = 16;
    for (; size > 11; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
                return metrics.horizontalAdvance(word) <= width;
            })) {
            break;
        }
    }
    return size;
}

QLabel *centredNote(const QString &text, QWidget *parent)
{
    QLabel *label = SettingsSection::note(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

ExportTab::ExportTab(AppState &state, UrlOpener *urlOpener, QWidget *parent)
    : QWidget(parent), m_state(state), m_list(new ExportConfigListView(this))
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setSpacing(0);

    auto *listColumn = new QWidget(this);
    listColumn->setObjectName(u"exportListColumn"_s);
    listColumn->setFixedWidth(listWidth);
    auto *listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(8, 18, 8, 12);
    listLayout->setSpacing(8);
    auto *heading = new QLabel(l10n.videzerExportConfigsHeader(), listColumn);
    heading->setContentsMargins(8, 0, 8, 0);
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(headingPixelSize(heading->text(), listWidth - 32));
    headingFont.setBold(true);
    heading->setFont(headingFont);
    listLayout->addWidget(heading);
    listLayout->addWidget(m_list, 1);
    m_emptyList = centredNote(l10n.videzerExportEmptyConfigs(), listColumn);
    m_emptyList->setObjectName(u"exportEmptyConfigs"_s);
    listLayout->addWidget(m_emptyList, 1);
    m_newConfig = new QPushButton(l10n.videzerExportNewConfigButton(), listColumn);
    m_newConfig->setObjectName(u"newConfigButton"_s);
    m_newConfig->setIcon(Icons::icon(IconKind::plus, Qt::white, 16));
    m_newConfig->setCursor(Qt::PointingHandCursor);
    AppStyle::setRole(m_newConfig, u"primary"_s);
    listLayout->addWidget(m_newConfig);
    body->addWidget(listColumn);
    body->addWidget(divider(Qt::Vertical, this));

    m_editorPlace = new QVBoxLayout;
    m_editorPlace->setContentsMargins(0, 0, 0, 0);
    m_noSelection = centredNote(l10n.videzerExportNoSelection(), this);
    m_noSelection->setObjectName(u"exportNoSelection"_s);
    m_editorPlace->addWidget(m_noSelection);
    body->addLayout(m_editorPlace, 1);
    outer->addLayout(body, 1);

    m_googleDivider = divider(Qt::Horizontal, this);
    outer->addWidget(m_googleDivider);
    m_googlePlace = new QWidget(this);
    m_googlePlace->setObjectName(u"googleAccountPlace"_s);
    new QVBoxLayout(m_googlePlace);
    m_googlePlace->layout()->setContentsMargins(0, 0, 0, 0);
    m_googlePanel = new GoogleAccountPanel(state, urlOpener, {}, m_googlePlace);
    m_googlePlace->layout()->addWidget(m_googlePanel);
    outer->addWidget(m_googlePlace);

    connect(m_list, &ExportConfigListView::selectRequested, this, &ExportTab::select);
    connect(m_list, &ExportConfigListView::deleteRequested, this, [this](const QString &id) {
        m_state.removeExportConfig(id);
        m_coalescer->refreshNow();
    });
    connect(m_list, &ExportConfigListView::moveRequested, this, [this](int from, int gap) {
        m_state.reorderExportConfigs(from, gap);
        m_coalescer->refreshNow();
    });
    connect(m_newConfig, &QPushButton::clicked, this, &ExportTab::addConfig);
    // Scans arrive while the dialog is open: follow the station at most every 50 ms.
    m_coalescer = new RefreshCoalescer(this, [this] { stationChanged(); });
    connect(&state, &AppState::changed, m_coalescer, &RefreshCoalescer::announce);
    m_selection.update(m_state.exportConfigs());
    showList();
    showEditor();
}

void ExportTab::select(const QString &id)
{
    if (id == m_selection.selectedId()) {
        return;
    }
    m_selection.select(id);
    showList();
    showEditor();
}

void ExportTab::addConfig()
{
    const ExportConfig config =
        newExportConfig(AppLocalizations::of(this).videzerExportNewConfigDefaultName());
    m_state.addExportConfig(config);
    select(config.id);
    m_coalescer->refreshNow();
}

void ExportTab::stationChanged()
{
    const bool rebuild = m_selection.update(m_state.exportConfigs());
    showList();
    if (rebuild) {
        showEditor();
    } else if (m_editor) {
        // Workflows may have been renamed, added or removed.
        m_editor->refresh();
    }
}

void ExportTab::showList()
{
    const QList<ExportConfig> configs = m_state.exportConfigs();
    m_list->configModel()->setConfigs(configs);
    m_list->setSelectedId(m_selection.selectedId());
    m_list->setVisible(!configs.isEmpty());
    m_emptyList->setVisible(configs.isEmpty());
    const bool google = std::any_of(configs.cbegin(), configs.cend(), [](const ExportConfig &c) {
        return c.format == ExportFormat::googleSheets;
    });
    m_googleDivider->setVisible(google);
    m_googlePlace->setVisible(google);
}

void ExportTab::showEditor()
{
    const QString id = m_selection.selectedId();
    if (m_editor && m_editor->configId() == id) {
        return;
    }
    if (m_editor) {
        m_editorPlace->removeWidget(m_editor);
        m_editor->hide();
        // A click inside it may still be running.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    const QList<ExportConfig> configs = m_state.exportConfigs();
    const auto found = std::find_if(configs.cbegin(), configs.cend(),
                                    [&](const ExportConfig &c) { return c.id == id; });
    m_noSelection->setVisible(found == configs.cend());
    if (found != configs.cend()) {
        m_editor = new ExportConfigEditor(m_state, *found, this);
        // The list shows the new name at once.
        connect(m_editor, &ExportConfigEditor::saved, m_coalescer, &RefreshCoalescer::refreshNow);
        m_editorPlace->addWidget(m_editor, 1);
    }
}
