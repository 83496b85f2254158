#pragma once

#include <QFrame>

class QLabel;

// An information icon and a paragraph of small grey text in a rounded box.
class InfoBox : public QFrame {
    Q_OBJECT

public:
    explicit InfoBox(const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

private:
    QLabel *m_text;
};
