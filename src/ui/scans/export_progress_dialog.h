#pragma once

#include <QDialog>

class QLabel;

// A modal box, 280 wide, with a small spinner and a line of text while an
// export runs. The user cannot close it; its owner does with finish().
class ExportProgressDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int dialogWidth = 280;

    explicit ExportProgressDialog(const QString &text, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_text; }
    void finish();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_text;
    bool m_finished = false;
};
