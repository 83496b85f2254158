#pragma once

#include "ui/icons.h"

#include <QIcon>
#include <QString>

// The look of a workflow's flow of nodes, set once on the widget that holds the
// flow: cards, If nodes, branch columns, connectors and their labels are styled
// by object name, so that a flow of hundreds of nodes parses one style sheet.
QString flowStyleSheet();

// Icons::pixmap, drawn once per icon, colour and size.
QPixmap flowPixmap(IconKind icon, const QColor &color, int size);

// A node button's icon: normal, and very faint while disabled. Cached, as a flow
// draws the same few icons hundreds of times.
QIcon nodeIcon(IconKind icon);
