/*
 * Follows devices from the stored scans to the cards on the page and on to the workflows assigned
 * to them. The first tests call buildDeviceList() and assignmentToStore() directly, without a
 * window. The DevicesPageTest cases fill an AppState with scans, show a page on it and use the
 * page with the mouse; what the dialog saves is then read back from the state. The fixture's clock
 * moves on with each added scan, so the cards, which are sorted by latest scan, have a definite
 * order.
 */
#include "ui/controls/page_header.h"
#include "ui/devices/device_list.h"
#include "ui/devices/devices_page.h"
#include "ui/devices/workflow_assignment_dialog.h"
#include "ui_test_support.h"

#include "l10n/app_localizations.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using uitest::local;
using uitest::scan;

namespace {

TEST(DeviceList, GroupsByKeyAndSortsByLatestScan)
{
    // Two entries share the name Till and have no id, two share id-1 under different names, and
    // one has neither. That makes three devices, whose latest scans are on 4 March for id-1, 3
    // March for Till and 1 February for the nameless one.
    QList<BatchData> batches{
        {u"Inbound"_s,
         {scan(u"a"_s, local(2026, 3, 1, 9), u"Till"_s, {}, 2),
          scan(u"b"_s, local(2026, 3, 2, 9), u"Pixel"_s, u"id-1"_s),
          scan(u"c"_s, local(2026, 3, 3, 9), u"Till"_s, {}, 3)}},
        {u"Outbound"_s,
         {scan(u"d"_s, local(2026, 3, 4, 9), u"Pixel renamed"_s, u"id-1"_s),
          scan(u"e"_s, local(2026, 2, 1, 9), {}, {})}},
    };
    // The second entry is a trap: its key equals the name of a device without an id and must not
    // be matched to it.
    QMap<QString, DeviceMetadata> metadata{
        {u"id-1"_s, DeviceMetadata{u"10.0.0.7"_s, u"Pixel"_s, u"Android 14"_s}},
        {u"Till"_s, DeviceMetadata{u"10.0.0.9"_s, u"Till"_s, u"iOS"_s}}};
    const QList<DeviceData> devices = buildDeviceList(batches, metadata);
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].key, u"id-1"_s);
    EXPECT_EQ(devices[0].deviceName, u"Pixel"_s); // the first scan met names it
    EXPECT_EQ(devices[0].batches, (QStringList{u"Inbound"_s, u"Outbound"_s}));
    EXPECT_EQ(devices[0].os, u"Android 14"_s);
    EXPECT_EQ(devices[0].ip, u"10.0.0.7"_s);
    EXPECT_EQ(devices[0].firstScan, local(2026, 3, 2, 9));
    EXPECT_EQ(devices[1].key, u"Till"_s);
    // Repeats count here, so the two entries for Till add up to 2 + 3 = 5.
    EXPECT_EQ(devices[1].totalScans, 5);
    EXPECT_EQ(devices[1].os, QString()); // metadata is looked up by id only
    EXPECT_EQ(devices[2].deviceName, QString());
}

// In stored, no value means that the assignment is removed, while an empty list is itself an
// assignment, namely to no workflow.
struct SaveCase {
    const char *name;
    QStringList ticked;
    QStringList workflows;
    std::optional<QStringList> stored;
};

class AssignmentSaveRule : public testing::TestWithParam<SaveCase> {};

TEST_P(AssignmentSaveRule, StoresTickedOrRemoves)
{
    const SaveCase &c = GetParam();
    EXPECT_EQ(assignmentToStore(c.ticked, c.workflows), c.stored);
}

// The order of the ticks does not matter: b, a covers a, b and so removes the assignment. With no
// workflows and no ticks everything counts as ticked, but an id that matches no workflow is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssignmentSaveRule,
    testing::Values(SaveCase{"all", {u"b"_s, u"a"_s}, {u"a"_s, u"b"_s}, std::nullopt},
                    SaveCase{"some", {u"b"_s}, {u"a"_s, u"b"_s}, QStringList{u"b"_s}},
                    SaveCase{"stale ids", {u"x"_s}, {}, QStringList{u"x"_s}},
                    SaveCase{"nothing at all", {}, {}, std::nullopt},
                    SaveCase{"none ticked", {}, {u"a"_s}, QStringList{}}),
    [](const auto &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

class DevicesPageTest : public testing::Test {
protected:
    // The language is set on the window, under which the pages are created. The third workflow
    // argument makes w2 the disabled one.
    void SetUp() override
    {
        AppLocalizations::setLanguageFor(&window, u"en"_s);
        window.resize(900, 600);
        state.addWorkflow(Workflow(u"Type value"_s, u"w1"_s));
        state.addWorkflow(Workflow(u"Log to file"_s, u"w2"_s, false));
        state.addWorkflow(Workflow(u"Beep"_s, u"w3"_s));
    }

    void add(const QString &batch, const QString &value, const QString &name,
             const QString &id = {})
    {
        AddScanOptions options;
        options.createIfMissing = true;
        options.deviceId = id;
        ASSERT_FALSE(state.addScan(batch, name, value, clock.now(), u"QR"_s, options));
        // Gives the next scan a later time, so that no two devices tie when sorted.
        clock.advanceMilliseconds(1000);
    }

    // Clicks the box's indicator, where a user aims.
    static void click(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Opens the assignment dialog through the card's link, as a user does.
    WorkflowAssignmentDialog *openDialog(DevicesPage &page, int card)
    {
        // A dialog closed earlier may still be waiting for its deferred deletion. Clearing it
        // first keeps the search below from finding two.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSignalSpy opened(&page, &DevicesPage::assignmentDialogOpened);
        QLabel *link = page.cards().at(card)->settingsLink();
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        EXPECT_EQ(opened.size(), 1);
        const auto dialogs = page.findChildren<WorkflowAssignmentDialog *>();
        EXPECT_EQ(dialogs.size(), 1);
        // Returns null when no dialog opened, so callers have to check before they use it. The
        // dialog is a child of the page.
        return dialogs.isEmpty() ? nullptr : dialogs.constFirst();
    }

    // The order matters: the state uses the clock and so is declared after it. The window comes
    // last and is destroyed first.
    FixedClock clock{local(2026, 3, 5, 14, 7)};
    AppState state{clock};
    QWidget window;
};

TEST_F(DevicesPageTest, ShowsOneCardPerDeviceWithBatchLine)
{
    // Created while there are no scans, so the test covers the empty page and then its update
    // while it is shown.
    DevicesPage page(state, &window);
    window.show();
    EXPECT_EQ(page.emptyLabel()->text(), u"No devices have connected yet."_s);
    EXPECT_TRUE(page.emptyLabel()->isVisible());

    add(u"Inbound"_s, u"1"_s, u"Front desk"_s);
    add(u"Inbound"_s, u"2"_s, u"Front desk"_s); // same name, no id: same device
    add(u"Outbound"_s, u"3"_s, u"Front desk"_s);
    add(u"Inbound"_s, u"4"_s, QString(), u"dev-9"_s);
    // The page need not follow a change at once, so the test waits for the cards. Four scans make
    // two devices: Front desk by its name and dev-9 by its id.
    ASSERT_TRUE(vztest::waitUntil([&] { return page.cards().size() == 2; }));

    EXPECT_FALSE(page.emptyLabel()->isVisible());
    EXPECT_EQ(page.header()->badgeLabel()->text(), u"2"_s);
    // dev-9 has the newest scan and comes first. It has no name, so the card says Unknown Device.
    // With a single batch the card gives that batch's name.
    EXPECT_EQ(page.cards()[0]->texts(), (QStringList{u"Unknown Device"_s, u"Inbound"_s, u"dev-9"_s,
                                                     u"1"_s, u"Mar 5, 2:07\u202FPM"_s}));
    // From two batches on, the card gives their number instead.
    EXPECT_EQ(page.cards()[1]->texts().mid(0, 2), (QStringList{u"Front desk"_s, u"2 batches"_s}));

    // Deleting the device's scans removes its card.
    state.deleteBatch(u"Outbound"_s);
    state.clearBatch(u"Inbound"_s);
    ASSERT_TRUE(vztest::waitUntil([&] { return page.cards().isEmpty(); }));
    EXPECT_TRUE(page.emptyLabel()->isVisible());
}

TEST_F(DevicesPageTest, AssignmentDialogSavesByItsRule)
{
    add(u"Inbound"_s, u"1"_s, u"Scanner"_s, u"dev-1"_s);
    DevicesPage page(state, &window);
    window.show();
    // The scan was there before the page, so its card exists without waiting.
    ASSERT_EQ(page.cards().size(), 1);

    // No assignment: every workflow starts ticked; the disabled one says so.
    WorkflowAssignmentDialog *dialog = openDialog(page, 0);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->checkBoxes().size(), 3);
    for (QCheckBox *box : dialog->checkBoxes()) {
        EXPECT_TRUE(box->isChecked());
    }
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == u"Disabled"_s; }),
              1);
    click(dialog->checkBoxes()[0]);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The disabled w2 stays in the list; being disabled does not untick it.
    EXPECT_EQ(state.getDeviceWorkflowIds(u"dev-1"_s), (QStringList{u"w2"_s, u"w3"_s}));

    // Ticking it again: every workflow ticked removes the assignment.
    dialog = openDialog(page, 0);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->checkBoxes()[0]->isChecked());
    click(dialog->checkBoxes()[0]);
    // A box ticked again goes to the end of the list. The saved result is still "all", as the rule
    // does not look at order.
    EXPECT_EQ(dialog->ticked(), (QStringList{u"w2"_s, u"w3"_s, u"w1"_s}));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(state.getDeviceWorkflowIds(u"dev-1"_s), std::nullopt);

    // Cancel changes nothing.
    state.setDeviceWorkflows(u"dev-1"_s, QStringList{u"w3"_s});
    dialog = openDialog(page, 0);
    ASSERT_TRUE(dialog);
    // Ticks w1, which the stored list lacks, so a save by mistake would show in the state.
    click(dialog->checkBoxes()[0]);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(state.getDeviceWorkflowIds(u"dev-1"_s), QStringList{u"w3"_s});
}

TEST_F(DevicesPageTest, WithoutWorkflowsSaveKeepsAStaleList)
{
    add(u"Inbound"_s, u"1"_s, u"Scanner"_s, u"dev-1"_s);
    // The id belongs to no workflow, and the loop below removes the three real ones as well.
    state.setDeviceWorkflows(u"dev-1"_s, QStringList{u"gone"_s});
    for (const QString &id : {u"w1"_s, u"w2"_s, u"w3"_s}) {
        state.removeWorkflow(id);
    }
    DevicesPage page(state, &window);
    window.show();
    WorkflowAssignmentDialog *dialog = openDialog(page, 0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->checkBoxes().isEmpty());
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
        return l->text() == u"No workflows have been configured yet."_s;
    }));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // No box stands for the stale id, so the user cannot have unticked it. The dialog keeps it as
    // ticked and saves it again.
    EXPECT_EQ(state.getDeviceWorkflowIds(u"dev-1"_s), QStringList{u"gone"_s});
}

} // namespace
