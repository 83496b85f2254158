/*
 * Checks that export configurations and tile lines kept by AppState survive in a SQLite file on
 * disk. The fixture owns a temporary folder, a log, the database and the state; restart() rebuilds
 * the last two over the same file, so what a test reads afterwards has come from storage or from
 * the defaults. The tests change the state, keep a copy of what it holds, restart and compare. One
 * test writes unreadable text straight into the settings to see what loading makes of it.
 */
#include "core/app_state.h"
#include "core/diag_log.h"
#include "core/videzer_database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The station state over a real SQLite file; `restart` drops both and loads the
// file again as a new start of the station would.
class ExportConfigStore : public ::testing::Test {
protected:
    ExportConfigStore() { restart(); }

    // The state goes first because it was loaded from a raw pointer to the database. The folder
    // and the log stay, so the new database opens the file the old one left.
    void restart()
    {
        state.reset();
        db.reset();
        db = std::make_unique<VidezerDatabase>(dir.filePath(u"videzer.db"_s), &log);
        db->open();
        state = std::make_unique<AppState>();
        state->load(db.get());
    }

    static QStringList names(const QList<ExportConfig> &configs)
    {
        QStringList out;
        for (const ExportConfig &c : configs) {
            out.append(c.name);
        }
        return out;
    }

    // A failed ASSERT here leaves this helper, not the calling test, which then carries on.
    static void expectDefaults(const QList<ExportConfig> &configs)
    {
        ASSERT_EQ(names(configs), (QStringList{u"Default CSV"_s, u"Default Excel"_s}));
        EXPECT_EQ(configs[0].format, ExportFormat::csv);
        EXPECT_EQ(configs[1].format, ExportFormat::excel);
        for (const ExportConfig &c : configs) {
            ASSERT_EQ(c.columns.size(), 2);
            EXPECT_EQ(std::get<BuiltInExportColumn>(c.columns[0].kind).type,
                      BuiltInColumnType::rawValue);
            EXPECT_EQ(std::get<BuiltInExportColumn>(c.columns[1].kind).type,
                      BuiltInColumnType::scanCount);
        }
    }

    // Declared first so that the folder is destroyed last, after the database that keeps its file
    // there.
    QTemporaryDir dir;
    DiagLog log;
    std::unique_ptr<VidezerDatabase> db;
    std::unique_ptr<AppState> state;
};

TEST_F(ExportConfigStore, EmptyStoreIsSeededOnceWithTheTwoDefaults)
{
    const QList<ExportConfig> seeded = state->exportConfigs();
    expectDefaults(seeded);
    restart();
    EXPECT_EQ(state->exportConfigs(), seeded) << "seeded records are stored, not made again";
}

TEST_F(ExportConfigStore, EditedConfigurationsSurviveARestartInOrder)
{
    ConditionGroup group;
    group.items.append(
        {ScanCondition{ConditionField::rawValue, ConditionOperator::startsWith, u"A"_s}});
    const ExportConfig custom(
        u"Q3: in/out?"_s,
        {ExportColumn::custom(u"Code"_s,
                              {ColumnRule(group, {ColumnAction(TransformColumnAction{
                                                     ManipulateOp::substring, u"1"_s, u"3"_s})})}),
         ExportColumn::workflowOutput(u"wf"_s, u"Flow"_s, u" H "_s)},
        ExportFormat::googleSheets);
    state->addExportConfig(custom);
    // Moves the custom configuration from index 2 to the front: CSV, Excel, Q3 becomes Q3, CSV,
    // Excel. Index 2 is then the Excel default, which is the one renamed below.
    state->reorderExportConfigs(2, 0);
    ExportConfig renamed = state->exportConfigs()[2];
    renamed.name = u"Excel renamed"_s;
    state->updateExportConfig(renamed);
    const QList<ExportConfig> before = state->exportConfigs();
    ASSERT_EQ(names(before), (QStringList{u"Q3: in/out?"_s, u"Default CSV"_s, u"Excel renamed"_s}));

    restart();
    EXPECT_EQ(state->exportConfigs(), before);
}

TEST_F(ExportConfigStore, ResetSeedsFreshDefaultsAndTheDefaultTileLinesForGood)
{
    const QList<ExportConfig> first = state->exportConfigs();
    state->removeExportConfig(first[0].id);
    state->addExportConfig(ExportConfig(u"Mine"_s, {}));
    TileConfig tiles;
    tiles.fields = {TileField::workflow(u"wf"_s, u"Flow"_s, u"Price"_s, true, true)};
    state->updateTileConfig(tiles);
    // Shows that the custom tile lines reached the database, so the reset has stored lines to
    // replace.
    restart();
    EXPECT_EQ(state->tileConfig(), tiles);

    state->resetAllData();
    const QList<ExportConfig> reset = state->exportConfigs();
    expectDefaults(reset);
    EXPECT_NE(reset[0].id, first[0].id);
    EXPECT_NE(reset[1].id, first[1].id);
    const TileConfig defaults = state->tileConfig();
    ASSERT_EQ(defaults.fields.size(), 5);
    EXPECT_TRUE(defaults.fields[0].isBuiltIn());

    restart();
    EXPECT_EQ(state->exportConfigs(), reset);
    EXPECT_EQ(state->tileConfig(), defaults);
    EXPECT_EQ(state->batchNames(), QStringList{u"Default"_s});
}

TEST_F(ExportConfigStore, UnreadableStoredTileTextGivesTheDefaultLines)
{
    // Well-formed JSON with an unknown field kind, written past the state; it takes effect when
    // the next load reads it.
    db->setSetting(u"tileConfig"_s, u"{\"fields\":[{\"kind\":\"gadget\",\"id\":\"x\"}]}"_s);
    restart();
    const TileConfig tiles = state->tileConfig();
    ASSERT_EQ(tiles.fields.size(), 5);
    EXPECT_EQ(tiles.fields[2].asBuiltIn()->type, TileBuiltInField::timestamp);
    EXPECT_FALSE(tiles.fields[4].visible);
}

} // namespace
