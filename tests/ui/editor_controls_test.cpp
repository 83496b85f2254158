#include "editor_test_support.h"

#include "ui/controls/action_field.h"
#include "ui/controls/columns_editor.h"
#include "ui/controls/labeled_field.h"
#include "ui/controls/placeholder_hints.h"
#include "ui/controls/small_dropdown.h"
#include "ui/controls/switch_row.h"
#include "ui/controls/text_line.h"
#include "ui/controls/toggle_pair.h"
#include "ui/controls/toggle_switch.h"
#include "ui/controls/wrap_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using edittest::Host;

namespace {

TEST(ActionField, HandsEveryEditOnAndKeepsCursorWhenTheOwnerShowsTheSameText)
{
    Host host;
    QStringList seen;
    auto *field = new ActionField(u"Template"_s, u"[value]"_s, u"hint"_s, {.monospace = true},
                                  [&](const QString &text) { seen.append(text); });
    host.layout->addWidget(field);
    host.show();
    auto *line = qobject_cast<QLineEdit *>(field->input());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->placeholderText(), u"hint"_s);
    line->setFocus();
    line->setCursorPosition(3);
    QTest::keyClicks(line, u"ab"_s);
    EXPECT_EQ(seen, (QStringList{u"[vaalue]"_s, u"[vaablue]"_s}));
    field->setText(u"[vaablue]"_s); // the owner's refresh after the keystroke
    EXPECT_EQ(line->cursorPosition(), 5);
    field->setText(u"other"_s); // a different record value is shown
    EXPECT_EQ(line->text(), u"other"_s);
    EXPECT_EQ(seen.size(), 2); // showing is not editing
}

TEST(ActionField, MultiLineTakesLineBreaksAndGrowsToFourLines)
{
    Host host;
    QString last;
    auto *field =
        new ActionField(u"Body"_s, QString(), QString(), {.monospace = false, .multiLine = true},
                        [&](const QString &text) { last = text; });
    host.layout->addWidget(field);
    host.show();
    auto *edit = qobject_cast<QPlainTextEdit *>(field->input());
    ASSERT_NE(edit, nullptr);
    const int oneLine = edit->height();
    QTest::keyClicks(edit, u"a"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, u"b"_s);
    EXPECT_EQ(last, u"a\nb"_s);
    EXPECT_GT(edit->height(), oneLine);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(edit, Qt::Key_Return);
    }
    const int capped = edit->height();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->height(), capped);
    const QString before = last;
    QTest::keyClicks(edit, u"c"_s);
    const int cursor = edit->textCursor().position();
    field->setText(last); // the owner showing the same text changes nothing
    EXPECT_EQ(edit->textCursor().position(), cursor);
    EXPECT_EQ(last, before + u"c"_s);
}

TEST(ActionField, PastedMegabyteAndControlCharactersAreStoredAsTheFieldHoldsThem)
{
    Host host;
    QString last;
    auto *field = new ActionField(u"Template"_s, QString(), QString(), {},
                                  [&](const QString &text) { last = text; });
    host.layout->addWidget(field);
    host.show();
    auto *line = qobject_cast<QLineEdit *>(field->input());
    const QString big(1 << 20, u'x');
    QGuiApplication::clipboard()->setText(big);
    line->setFocus();
    QTest::keySequence(line, QKeySequence::Paste);
    EXPECT_EQ(last.size(), big.size());
    EXPECT_EQ(line->text().size(), big.size());
    QGuiApplication::clipboard()->setText(u"a\tb\u0001c"_s);
    edittest::retype(line, QString());
    QTest::keySequence(line, QKeySequence::Paste);
    EXPECT_EQ(last, line->text());
    EXPECT_FALSE(last.isEmpty());
}

TEST(LabeledField, DigitsOnlyRefusesEveryOtherCharacterTypedOrPasted)
{
    Host host;
    QStringList seen;
    auto *field = new LabeledField(u"Duration (ms)"_s, u"25"_s, true,
                                   [&](const QString &text) { seen.append(text); });
    host.layout->addWidget(field);
    host.show();
    TextLine *line = field->input();
    line->setFocus();
    line->end(false);
    QTest::keyClicks(line, u"-1a.0 "_s);
    EXPECT_EQ(line->text(), u"2510"_s);
    QGuiApplication::clipboard()->setText(u"12x"_s);
    QTest::keySequence(line, QKeySequence::Paste);
    EXPECT_EQ(line->text(), u"2510"_s);
    EXPECT_EQ(seen, (QStringList{u"251"_s, u"2510"_s}));
    EXPECT_EQ(line->inputMethodHints() & Qt::ImhDigitsOnly, Qt::ImhDigitsOnly);
    field->setDigitsOnly(false);
    QTest::keyClicks(line, u"x"_s);
    EXPECT_EQ(line->text(), u"2510x"_s);
}

TEST(SmallDropdown, ChoosingCallsChangedSettingFromCodeAndEmptyChoicesDoNot)
{
    Host host;
    QStringList chosen;
    auto *dropdown = new SmallDropdown(
        u"b"_s, {u"a"_s, u"b"_s, QString()}, {u"Alpha"_s, u"Beta"_s, u"(none)"_s},
        [&](const QString &value) { chosen.append(value); }, 120);
    host.layout->addWidget(dropdown);
    host.show();
    EXPECT_EQ(dropdown->currentText(), u"Beta"_s);
    EXPECT_EQ(dropdown->width(), 120);
    EXPECT_EQ(dropdown->height(), SmallDropdown::fieldHeight);
    dropdown->setCurrentValue(u"a"_s);
    EXPECT_TRUE(chosen.isEmpty());
    ASSERT_TRUE(edittest::choose(dropdown, u"b"_s));
    EXPECT_EQ(chosen, QStringList{u"b"_s});
    ASSERT_TRUE(edittest::choose(dropdown, QString()));
    EXPECT_EQ(chosen, QStringList{u"b"_s});
}

TEST(SwitchRowAndTogglePair, ReportTheUsersChoiceOnly)
{
    Host host;
    QList<bool> switched;
    QList<bool> paired;
    auto *row = new SwitchRow(u"Use TLS"_s, u"STARTTLS on port 587"_s, true,
                              [&](bool on) { switched.append(on); });
    auto *pair = new TogglePair(true, [&](bool value) { paired.append(value); });
    host.layout->addWidget(row);
    host.layout->addWidget(pair);
    host.show();
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    row->setValue(true);
    EXPECT_EQ(switched, QList<bool>{false});
    QTest::mouseClick(pair->chip(false), Qt::LeftButton);
    QTest::mouseClick(pair->chip(true), Qt::LeftButton);
    EXPECT_EQ(paired, (QList<bool>{false, true}));
}

TEST(ColumnsEditor, AddsRemovesAndEditsBothListsTogether)
{
    Host host;
    QStringList names;
    QStringList templates;
    int changes = 0;
    auto *columns =
        new ColumnsEditor(lookupAppLocalizations(u"en"), &names, &templates, [&] { ++changes; });
    host.layout->addWidget(columns);
    host.show();
    auto *add = columns->findChild<QPushButton *>(u"addColumn"_s);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(names, QStringList{u"col1"_s});
    EXPECT_EQ(templates, QStringList{u"[value]"_s});
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(names, (QStringList{u"col1"_s, u"col2"_s, u"col3"_s}));
    auto fields = columns->findChildren<InlineField *>(u"columnTemplate"_s);
    ASSERT_EQ(fields.size(), 3);
    edittest::retype(fields[1], u"[symbology]"_s);
    EXPECT_EQ(templates, (QStringList{u"[value]"_s, u"[symbology]"_s, u"[value]"_s}));
    QTest::mouseClick(columns->findChildren<QToolButton *>(u"removeColumn"_s)[0], Qt::LeftButton);
    EXPECT_EQ(names, (QStringList{u"col2"_s, u"col3"_s}));
    EXPECT_EQ(templates, (QStringList{u"[symbology]"_s, u"[value]"_s}));
    EXPECT_EQ(columns->rowCount(), 2);
    EXPECT_EQ(changes, 3 + 11 + 1); // adds, keystrokes, removal
}

TEST(ColumnsEditor, ListsOfUnequalLengthAreEvenedOnTheFirstEdit)
{
    Host host;
    QStringList names{u"a"_s, u"b"_s};
    QStringList templates{u"[value]"_s};
    auto *columns = new ColumnsEditor(lookupAppLocalizations(u"en"), &names, &templates, {});
    host.layout->addWidget(columns);
    host.show();
    EXPECT_EQ(columns->rowCount(), 2);
    auto fields = columns->findChildren<InlineField *>(u"columnTemplate"_s);
    edittest::retype(fields[1], u"x"_s);
    EXPECT_EQ(templates, (QStringList{u"[value]"_s, u"x"_s}));
    QTest::mouseClick(columns->findChild<QPushButton *>(u"addColumn"_s), Qt::LeftButton);
    EXPECT_EQ(names, (QStringList{u"a"_s, u"b"_s, u"col3"_s}));
}

TEST(PlaceholderHints, ListsTheTokensInOrder)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en");
    QStringList basic;
    for (const auto &token : PlaceholderHints::tokens(en, false)) {
        basic.append(token.token);
    }
    EXPECT_EQ(basic, (QStringList{u"[value]"_s, u"[barcode]"_s, u"[symbology]"_s, u"[deviceName]"_s,
                                  u"[scanCount]"_s}));
    const auto extended = PlaceholderHints::tokens(en, true);
    ASSERT_EQ(extended.size(), 10);
    EXPECT_EQ(extended[5].token, u"[matched]"_s);
    EXPECT_EQ(extended[5].description, u"\"true\" or \"false\" from Evaluate Regex"_s);
    EXPECT_EQ(extended[7].token, u"[group1] … [group3]"_s);
    EXPECT_EQ(extended[9].token, u"[httpResponse]"_s);
}

TEST(PlaceholderHints, CopyPutsTheTokenOnTheClipboardAndShowsCopiedForAWhile)
{
    Host host;
    auto *hints = new PlaceholderHints(lookupAppLocalizations(u"en"), true);
    host.layout->addWidget(hints);
    host.show();
    PlaceholderRow *groups = hints->rows()[7];
    QToolButton *button = groups->copyButton();
    EXPECT_EQ(button->toolTip(), u"Copy"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(host.platform.clipboard.texts, QStringList{u"[group1] … [group3]"_s});
    EXPECT_EQ(button->toolTip(), u"Copied!"_s);
    EXPECT_TRUE(groups->copiedTimer().isActive());
    EXPECT_EQ(groups->copiedTimer().interval(), PlaceholderRow::copiedMs);
    QTest::mouseClick(button, Qt::LeftButton); // ignored while copied
    EXPECT_EQ(host.platform.clipboard.texts.size(), 1);
    groups->endCopied();
    EXPECT_EQ(button->toolTip(), u"Copy"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(host.platform.clipboard.texts.size(), 2);
    // Another row has its own copied state.
    QTest::mouseClick(hints->rows()[0]->copyButton(), Qt::LeftButton);
    EXPECT_EQ(host.platform.clipboard.texts.last(), u"[value]"_s);
}

// After each change a remembered height would go stale: the wrapping label must
// answer as a plain QLabel in the same state does.
struct WrapChange {
    const char *name;
    std::function<void(QLabel &)> apply;
};

class WrapLabelHeight : public ::testing::TestWithParam<WrapChange> {};

TEST_P(WrapLabelHeight, FollowsTheChangeLikeAPlainLabel)
{
    const QString text = u"Replaces every occurrence of the search text in the scanned value"_s;
    WrapLabel wrapped(text);
    // Labels share their answers: a twin left unchanged must not answer for the
    // changed one, nor the changed one for it.
    WrapLabel twin(text);
    QLabel plain(text);
    plain.setWordWrap(true);
    for (const int width : {60, 120, 400}) {
        EXPECT_EQ(wrapped.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
    const QList<int> unchanged{twin.heightForWidth(60), twin.heightForWidth(120),
                               twin.heightForWidth(400)};
    GetParam().apply(wrapped);
    GetParam().apply(plain);
    for (const int width : {60, 120, 400, 90}) {
        EXPECT_EQ(wrapped.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
    WrapLabel changedTwin(text);
    GetParam().apply(changedTwin);
    for (const int width : {60, 120, 400, 90}) {
        EXPECT_EQ(changedTwin.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
    WrapLabel freshTwin(text);
    EXPECT_EQ((QList<int>{freshTwin.heightForWidth(60), freshTwin.heightForWidth(120),
                          freshTwin.heightForWidth(400)}),
              unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WrapLabelHeight,
    ::testing::Values(
        WrapChange{"longerText",
                   [](QLabel &l) { l.setText(l.text() + u" and more words after it"_s); }},
        WrapChange{"shorterText", [](QLabel &l) { l.setText(u"Short"_s); }},
        WrapChange{"biggerFont",
                   [](QLabel &l) {
                       QFont font = l.font();
                       font.setPixelSize(24);
                       l.setFont(font);
                   }},
        WrapChange{"styleSheetFont", [](QLabel &l) { l.setStyleSheet(u"font-size: 22px;"_s); }},
        WrapChange{"contentsMargins", [](QLabel &l) { l.setContentsMargins(8, 10, 8, 10); }},
        WrapChange{"indent", [](QLabel &l) { l.setIndent(30); }},
        WrapChange{"noWrap", [](QLabel &l) { l.setWordWrap(false); }}),
    [](const ::testing::TestParamInfo<WrapChange> &info) { return info.param.name; });

} // namespace
