#include "ui/controls/message_bar.h"

#include "ui/style/app_style.h"
#include "ui/style/icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kMaxWidth = 640;
// Between the bar and the page's bottom, or what it keeps clear.
constexpr int kMargin = 16;

} // namespace

MessageBar::MessageBar(QWidget *parent)
    : QWidget(parent), m_text(new QLabel(this)), m_action(new QPushButton(this)),
      m_close(new QPushButton(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(8);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    m_action->setObjectName(QStringLiteral("messageAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_action);
    m_close->setObjectName(QStringLiteral("messageClose"));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(Icons::icon(IconKind::close, Qt::white, 12));
    layout->addWidget(m_close);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 80));
    setGraphicsEffect(shadow);
    hide();

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    connect(m_close, &QPushButton::clicked, this, &MessageBar::dismiss);
    connect(m_action, &QPushButton::clicked, this, [this] {
        dismiss();
        emit actionTriggered();
    });
    parent->installEventFilter(this);
}

void MessageBar::showMessage(const QString &text, bool error, int durationMs, const QString &action)
{
    m_error = error;
    m_text->setText(text);
    AppStyle::setRole(this, error ? QStringLiteral("error") : QString());
    m_action->setText(action);
    m_action->setVisible(!action.isEmpty());
    m_timer.stop();
    if (durationMs > 0) {
        m_timer.start(durationMs);
    }
    m_shown = true;
    reposition();
    show();
    raise();
}

void MessageBar::dismiss()
{
    m_timer.stop();
    m_shown = false;
    hide();
}

QString MessageBar::text() const
{
    return m_shown ? m_text->text() : QString();
}

void MessageBar::keepAbove(const QList<QWidget *> &widgets)
{
    m_keepClear.clear();
    for (QWidget *widget : widgets) {
        m_keepClear.append(widget);
    }
    if (isVisible()) {
        reposition();
    }
}

void MessageBar::reposition()
{
    QWidget *page = parentWidget();
    // A bar in its page's layout takes its room there; only a floating bar is placed.
    if (const QLayout *layout = page->layout(); layout && layout->indexOf(this) >= 0) {
        return;
    }
    const int width = std::min(kMaxWidth, page->width() - 32);
    setFixedWidth(std::max(width, 200));
    adjustSize();
    int bottom = page->height() - kMargin;
    for (const QPointer<QWidget> &widget : std::as_const(m_keepClear)) {
        if (widget && widget->isVisibleTo(page)) {
            bottom = std::min(bottom, widget->mapTo(page, QPoint()).y() - kMargin);
        }
    }
    move((page->width() - this->width()) / 2, std::max(0, bottom - height()));
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        reposition();
    }
    return QWidget::eventFilter(watched, event);
}
