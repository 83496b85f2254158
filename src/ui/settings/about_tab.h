#pragma once

#include <QString>
#include <QWidget>

class Clock;

// The About tab: the logo, the name, the version with its build number and the
// legal notice of the current year.
class AboutTab : public QWidget {
    Q_OBJECT

public:
    static constexpr int logoWidth = 420;
    static constexpr int logoHeight = 140;

    AboutTab(const Clock &clock, QWidget *parent = nullptr);

    // "1.0.0 (Build 1)": the program's version and its build number.
    static QString versionText();
    // The version as the maker's service knows it: "1.0.0+1".
    static QString versionTag();
};
