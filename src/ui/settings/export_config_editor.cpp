#include "ui/settings/export_config_editor.h"

#include "core/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/controls/choice_menu.h"
#include "ui/controls/field_style.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/text_line.h"
#include "ui/settings/export_column_card.h"
#include "ui/settings/settings_section.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

// How close to the end of the made cards (in pixels) the view may come before
// the next batch is made.
constexpr int kNearEnd = 400;

const QString kWorkflowKey = u"workflow_output"_s;
const QString kCustomKey = u"custom"_s;

struct ColumnChoice {
    BuiltInColumnType type;
    IconKind icon;
};

} // namespace

ExportConfigEditor::ExportConfigEditor(AppState &state, const ExportConfig &stored, QWidget *parent)
    : QWidget(parent), m_state(state),
      m_draft(stored), m_context{m_draft, state, [this] { refresh(); }}
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    setObjectName(u"exportConfigEditor"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"exportEditorScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::setRole(m_scroll, u"clear"_s);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"exportEditorContent"_s);
    AppStyle::setRole(content, u"clear"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    auto *nameLabel = new QLabel(l10n.videzerExportConfigNameLabel(), content);
    FieldStyle::caption(nameLabel);
    nameColumn->addWidget(nameLabel);
    m_name = new TextLine(m_draft.config().name, {}, content);
    m_name->setObjectName(u"configName"_s);
    FieldStyle::apply(m_name, SmallDropdown::fieldHeight, false);
    nameColumn->addWidget(m_name);
    header->addLayout(nameColumn, 1);
    QStringList formatNames;
    QStringList formatCaptions;
    for (ExportFormat format : kExportFormats) {
        formatNames.append(enumName(format));
        formatCaptions.append(formatCaption(format));
    }
    m_format = new SmallDropdown(
        enumName(m_draft.config().format), formatNames, formatCaptions,
        [this](const QString &name) {
            m_draft.config().format = exportFormatFromName(name).value_or(ExportFormat::csv);
            refresh();
        },
        formatWidth, content);
    m_format->setObjectName(u"configFormat"_s);
    header->addWidget(m_format, 0, Qt::AlignBottom);
    layout->addLayout(header);

    layout->addWidget(SettingsSection::heading(l10n.videzerExportColumnsHeader(), content));
    layout->addWidget(SettingsSection::note(l10n.videzerExportColumnsBody(), content));
    m_columnsLayout = new QVBoxLayout;
    m_columnsLayout->setSpacing(8);
    layout->addLayout(m_columnsLayout);
    m_noColumns = SettingsSection::note(l10n.videzerExportNoColumns(), content);
    m_noColumns->setObjectName(u"noColumns"_s);
    layout->addWidget(m_noColumns);

    m_addColumn = ExportCardParts::textButton(l10n.videzerExportAddColumnButton(), content);
    m_addColumn->setObjectName(u"addColumnButton"_s);
    m_addColumn->setIcon(Icons::icon(IconKind::plus, AppColors::brand(), 16));
    m_menu = new ChoiceMenu(m_addColumn);
    const std::array<ColumnChoice, 7> builtIns{{
        {BuiltInColumnType::rawValue, IconKind::qrCode},
        {BuiltInColumnType::symbology, IconKind::qrScanner},
        {BuiltInColumnType::deviceName, IconKind::devices},
        {BuiltInColumnType::scanCount, IconKind::trend},
        {BuiltInColumnType::scannedAt, IconKind::event},
        {BuiltInColumnType::scannedDate, IconKind::calendar},
        {BuiltInColumnType::scannedTime, IconKind::timer},
    }};
    const QStringList titles{
        l10n.videzerExportColMenuBarcodeValue(),    l10n.videzerExportColMenuSymbologyTitle(),
        l10n.videzerExportColMenuDeviceNameTitle(), l10n.videzerExportColMenuScanCountTitle(),
        l10n.videzerExportColMenuScannedAtTitle(),  l10n.videzerExportColMenuScannedDateTitle(),
        l10n.videzerExportColMenuScannedTimeTitle()};
    const QStringList subtitles{l10n.videzerExportColMenuRawValueSubtitle(),
                                l10n.videzerExportColMenuSymbologySubtitle(),
                                l10n.videzerExportColMenuDeviceNameSubtitle(),
                                l10n.videzerExportColMenuScanCountSubtitle(),
                                l10n.videzerExportColMenuScannedAtSubtitle(),
                                l10n.videzerExportColMenuScannedDateSubtitle(),
                                l10n.videzerExportColMenuScannedTimeSubtitle()};
    for (int i = 0; i < int(builtIns.size()); ++i) {
        m_menu->addChoice(enumName(builtIns[i].type), builtIns[i].icon, titles[i], subtitles[i]);
    }
    m_menu->addSeparator();
    m_menu->addChoice(kWorkflowKey, IconKind::sitemap, l10n.videzerExportColMenuWorkflowOutput(),
                      l10n.videzerExportColMenuWorkflowSubtitle());
    m_menu->addChoice(kCustomKey, IconKind::branch, l10n.videzerExportColMenuCustomTitle(),
                      l10n.videzerExportColMenuCustomSubtitle());
    m_addColumn->setMenu(m_menu);
    connect(m_menu, &ChoiceMenu::chosen, this, &ExportConfigEditor::addColumn);
    layout->addWidget(m_addColumn, 0, Qt::AlignLeft);
    layout->addStretch(1);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ExportConfigEditor::showMoreWhenNearEnd);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ExportConfigEditor::showChunksNearView);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        m_loadingMore = false;
        showChunksNearView();
        showMoreWhenNearEnd();
    });

    auto *footer = new QFrame(this);
    footer->setObjectName(u"exportEditorFooter"_s);
    AppStyle::setRole(footer, u"footer"_s);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 10, 16, 10);
    footerLayout->addStretch(1);
    m_save = new QPushButton(footer);
    m_save->setObjectName(u"saveConfig"_s);
    m_save->setCursor(Qt::PointingHandCursor);
    footerLayout->addWidget(m_save);
    outer->addWidget(footer);
    styleSaveButton();

    m_savedTimer.setSingleShot(true);
    m_savedTimer.setInterval(savedLookMs);
    connect(&m_savedTimer, &QTimer::timeout, this, &ExportConfigEditor::endSavedLook);
    connect(m_save, &QPushButton::clicked, this, &ExportConfigEditor::save);
    refresh();
}

void ExportConfigEditor::addColumn(const QString &key)
{
    const bool allShown = m_shown >= m_draft.config().columns.size();
    if (key == kWorkflowKey) {
        m_draft.addWorkflowOutputColumn(m_state.workflows());
    } else if (key == kCustomKey) {
        m_draft.addCustomColumn(AppLocalizations::of(this).videzerExportColMenuCustomTitle());
    } else {
        m_draft.addBuiltInColumn(
            builtInColumnTypeFromName(key).value_or(BuiltInColumnType::rawValue));
    }
    // With every card made, the new one follows at once; otherwise it is made when
    // the view scrolls to it, like the others.
    if (allShown) {
        m_shown = std::max<int>(m_shown, int(m_draft.config().columns.size()));
    }
    refresh();
}

void ExportConfigEditor::refresh()
{
    QList<ExportColumn> &columns = m_draft.config().columns;
    m_format->setCurrentValue(enumName(m_draft.config().format));
    const int shown = std::min<int>(m_shown, int(columns.size()));
    QStringList ids;
    ids.reserve(shown);
    for (int i = 0; i < shown; ++i) {
        ids.append(columns[i].id);
    }
    // Cards sit in chunks of one batch each, so making a batch or moving a card lays
    // out one or two chunks and the short list of chunks, never every card.
    QHash<QString, ExportColumnCard *> kept;
    QList<ExportColumnCard *> order;
    order.reserve(shown);
    for (const QString &id : std::as_const(ids)) {
        ExportColumnCard *card = m_cards.take(id);
        if (!card) {
            const auto found = std::find_if(columns.cbegin(), columns.cend(),
                                            [&](const ExportColumn &c) { return c.id == id; });
            card = new ExportColumnCard(m_context, *found, m_scroll->widget());
        }
        kept.insert(id, card);
        order.append(card);
    }
    for (ExportColumnCard *gone : std::as_const(m_cards)) {
        gone->hide();
        // It may be sending the click being handled.
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    const qsizetype chunks = (order.size() + cardBatch - 1) / cardBatch;
    while (m_chunks.size() < chunks) {
        auto *chunk = new QWidget(m_scroll->widget());
        // A chunk far from the view is hidden but keeps its place.
        QSizePolicy policy = chunk->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        chunk->setSizePolicy(policy);
        auto *chunkLayout = new QVBoxLayout(chunk);
        chunkLayout->setContentsMargins(0, 0, 0, 0);
        chunkLayout->setSpacing(m_columnsLayout->spacing());
        m_columnsLayout->addWidget(chunk);
        chunk->show();
        m_chunks.append(chunk);
        m_chunkOrders.append(QList<ExportColumnCard *>());
    }
    while (m_chunks.size() > chunks) {
        QWidget *chunk = m_chunks.takeLast();
        m_chunkOrders.removeLast();
        m_columnsLayout->removeWidget(chunk);
        chunk->hide();
        chunk->deleteLater();
    }
    for (qsizetype k = 0; k < chunks; ++k) {
        const QList<ExportColumnCard *> want = order.mid(k * cardBatch, cardBatch);
        if (want == m_chunkOrders[k]) {
            continue;
        }
        auto *chunkLayout = static_cast<QVBoxLayout *>(m_chunks[k]->layout());
        while (QLayoutItem *item = chunkLayout->takeAt(0)) {
            delete item;
        }
        for (ExportColumnCard *card : want) {
            chunkLayout->addWidget(card);
            card->show();
        }
        m_chunkOrders[k] = want;
    }
    m_order = std::move(order);
    for (int i = 0; i < shown; ++i) {
        m_order[i]->refresh(columns[i], i, int(columns.size()));
    }
    m_noColumns->setVisible(columns.isEmpty());
}

void ExportConfigEditor::showChunksNearView()
{
    // Widgets out of sight still cost time on every scroll and layout pass; only
    // the chunks within a screen of the view (and the one being typed in) are shown.
    const int top = m_scroll->verticalScrollBar()->value();
    const int height = m_scroll->viewport()->height();
    const QRect near(0, top - height, 1, 3 * height);
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *chunk : std::as_const(m_chunks)) {
        const QRect place = chunk->geometry();
        const bool wanted = place.isEmpty() ||
                            (place.bottom() >= near.top() && place.top() <= near.bottom()) ||
                            (focus && chunk->isAncestorOf(focus));
        if (chunk->isVisibleTo(m_scroll->widget()) != wanted) {
            chunk->setVisible(wanted);
        }
    }
}

void ExportConfigEditor::showMoreWhenNearEnd()
{
    // Until the last batch is laid out its cards have no place to measure.
    if (m_loadingMore || m_shown >= m_draft.config().columns.size() || m_chunks.isEmpty()) {
        return;
    }
    const int lastBottom = m_chunks.last()->geometry().bottom();
    if (m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + kNearEnd >=
        lastBottom) {
        m_shown += cardBatch;
        m_loadingMore = true;
        // On a later turn: this may run inside a layout pass.
        QMetaObject::invokeMethod(this, &ExportConfigEditor::refresh, Qt::QueuedConnection);
    }
}

void ExportConfigEditor::save()
{
    if (m_savedLook) {
        return;
    }
    const ExportConfig saved = m_draft.saved(
        m_name->text(), AppLocalizations::of(this).videzerExportUnnamedConfigFallback());
    m_savedLook = true;
    styleSaveButton();
    m_savedTimer.start();
    m_state.updateExportConfig(saved);
    emit this->saved();
    // The saved copy shares its lists with the working copy until either changes:
    // hand every card its record again so edits reach the working copy's own lists.
    refresh();
}

void ExportConfigEditor::endSavedLook()
{
    m_savedTimer.stop();
    m_savedLook = false;
    styleSaveButton();
}

void ExportConfigEditor::styleSaveButton()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    m_save->setText(m_savedLook ? l10n.videzerExportSavedButton() : l10n.videzerExportSaveButton());
    m_save->setIcon(Icons::icon(m_savedLook ? IconKind::check : IconKind::download, Qt::white, 14));
    AppStyle::setRole(m_save, m_savedLook ? u"saved"_s : u"primary"_s);
}
