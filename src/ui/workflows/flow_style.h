#pragma once

#include "ui/style/icons.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// The flow of a workflow holds hundreds of nodes; it is drawn with palettes and
// paint events rather than style sheets, whose matching against every widget
// would dominate opening a large workflow.

// Paints a rounded box over the whole of `widget`; call from its paint event.
void paintFlowBox(QWidget *widget, const QColor &fill, const QColor &border, qreal radius);

// Sets a label's colour and font: `pixelSize` 0 keeps the size.
void styleFlowLabel(QLabel *label, const QColor &color, int pixelSize, bool bold,
                    bool italic = false);

// Icons::pixmap, drawn once per icon, colour and size.
QPixmap flowPixmap(IconKind icon, const QColor &color, int size);

// A node button's icon: normal, and very faint while disabled. Cached, as a flow
// draws the same few icons hundreds of times.
QIcon nodeIcon(IconKind icon);
