#pragma once

#include "l10n/app_localizations.h"
#include "platform/fake_platform.h"
#include "ui/controls/control_platform.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace edittest {

// A shown window in English with the fake platform in force, to hold editors and
// controls under test.
struct Host {
    FakePlatform platform;
    QWidget window;
    QVBoxLayout *layout;

    Host() : layout(new QVBoxLayout(&window))
    {
        setControlPlatform(platform.services());
        AppLocalizations::setLanguageFor(&window, QStringLiteral("en"));
        window.resize(700, 900);
    }
    ~Host() { setControlPlatform({}); }

    void show()
    {
        window.show();
        QApplication::processEvents();
    }
};

// Replaces the whole text of a line or text field as a user does: select all,
// then type (or delete, for an empty text).
inline void retype(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    } else {
        QTest::keyClicks(field, text);
    }
}

// Picks the entry with `value` from a drop-down's open list with the keyboard,
// as a user does: the list opens, the cursor goes to the entry, Return picks it.
inline bool choose(QComboBox *combo, const QString &value)
{
    const int index = combo->findData(value);
    if (index < 0) {
        return false;
    }
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QApplication::processEvents();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < index; ++i) {
        QTest::keyClick(view, Qt::Key_Down);
    }
    QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
    return combo->currentIndex() == index;
}

// One user action on a control of an editor, found by the name of the record
// field it writes; `index` counts the shown controls of that name top to bottom.
struct Edit {
    enum Op { retype, choose, click };

    Edit(Op op, QString control, QString text = {}, int index = 0)
        : op(op), control(std::move(control)), text(std::move(text)), index(index)
    {
    }

    Op op;
    QString control;
    QString text;
    int index;
};

// The shown controls of that name, in reading order.
inline QList<QWidget *> shownControls(QWidget *editor, const QString &name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QList<QWidget *> found;
    for (QWidget *widget : editor->findChildren<QWidget *>(name)) {
        if (widget->isVisibleTo(editor)) {
            found.append(widget);
        }
    }
    std::sort(found.begin(), found.end(), [editor](QWidget *a, QWidget *b) {
        const QPoint pa = a->mapTo(editor, QPoint());
        const QPoint pb = b->mapTo(editor, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found;
}

inline QWidget *shownControl(QWidget *editor, const QString &name, int index = 0)
{
    const QList<QWidget *> found = shownControls(editor, name);
    return index < found.size() ? found[index] : nullptr;
}

inline void apply(QWidget *editor, const Edit &edit)
{
    QWidget *control = shownControl(editor, edit.control, edit.index);
    ASSERT_NE(control, nullptr) << edit.control.toStdString() << " #" << edit.index;
    switch (edit.op) {
    case Edit::retype:
        retype(control, edit.text);
        break;
    case Edit::choose:
        ASSERT_TRUE(choose(qobject_cast<QComboBox *>(control), edit.text))
            << edit.control.toStdString() << " = " << edit.text.toStdString();
        break;
    case Edit::click:
        QTest::mouseClick(control, Qt::LeftButton);
        break;
    }
}

} // namespace edittest
