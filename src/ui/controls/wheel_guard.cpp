#include "ui/controls/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

bool takesValueByWheel(const QObject *object)
{
    if (!object->isWidgetType()) {
        return false;
    }
    if (qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)) {
        return true;
    }
    // A scroll bar is what the wheel is for.
    return qobject_cast<const QAbstractSlider *>(object) &&
           !qobject_cast<const QScrollBar *>(object);
}

// Hands a wheel turn refused by `from` to the widgets beneath it, innermost
// first, until one takes it (the page's scroll area). Qt does not pass on a
// wheel turn that an event filter kept, so the guard does it itself.
bool passOn(QWidget *from, const QWheelEvent &wheel)
{
    QPointF at = wheel.position();
    for (QWidget *widget = from; !widget->isWindow() && widget->parentWidget() != nullptr;) {
        at = widget->mapToParent(at);
        widget = widget->parentWidget();
        QWheelEvent beneath(at, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(),
                            wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                            wheel.source(), wheel.pointingDevice());
        beneath.setTimestamp(wheel.timestamp());
        // Delivered accepted; a widget that does not scroll ignores it.
        beneath.accept();
        QCoreApplication::sendEvent(widget, &beneath);
        if (beneath.isAccepted()) {
            return true;
        }
    }
    return false;
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && takesValueByWheel(watched)) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus) {
                widget->setFocusPolicy(Qt::StrongFocus);
            }
        } else if (event->type() == QEvent::Wheel && takesValueByWheel(watched) &&
                   !static_cast<QWidget *>(watched)->hasFocus()) {
            event->setAccepted(
                passOn(static_cast<QWidget *>(watched), *static_cast<QWheelEvent *>(event)));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installWheelGuard()
{
    static QObject *guard = nullptr;
    if (guard != nullptr || qApp == nullptr) {
        return;
    }
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
    QObject::connect(guard, &QObject::destroyed, [] { guard = nullptr; });
}
