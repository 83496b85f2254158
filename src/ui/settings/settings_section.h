#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// Building blocks shared by the tabs of the settings dialog.
namespace SettingsSection {

// A scrollable tab page: the title on top, then what the caller adds to the
// returned layout. `page` receives the scroll area that holds it all.
QVBoxLayout *scrollablePage(QWidget *page, const QString &title);

// The small upper-case heading of a group of settings.
QLabel *heading(const QString &text, QWidget *parent);

// A card row: the title and, under it, the explanation on the left; `control`
// (may be null) on the right, vertically centred.
QWidget *row(const QString &title, const QString &body, QWidget *control, QWidget *parent);

// A dim explanation text that wraps.
QLabel *note(const QString &text, QWidget *parent);

} // namespace SettingsSection
