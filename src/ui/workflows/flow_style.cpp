#include "ui/workflows/flow_style.h"

#include "app/app_colors.h"
#include "ui/workflows/add_action_menu.h"
#include "ui/workflows/if_flow_node.h"

#include <QHash>

using namespace Qt::StringLiterals;

QString flowStyleSheet()
{
    const QString card = AppColors::workflowCardBg().name();
    QColor stripTint = AppColors::brand();
    stripTint.setAlphaF(AppColors::isDark() ? 0.14 : 0.06);
    return uR"(
#actionCard { background: %1; border: 1px solid %2; border-radius: 10px; }
#ifFlowNode { background: %1; border: 1px solid %3; border-radius: 10px; }
QLabel#cardBadge { background: %4; color: white; border-radius: 11px; font-size: 11px;
                   font-weight: bold; }
QLabel#cardTitle { color: %5; font-weight: bold; font-size: 12px; background: transparent; }
QLabel#ifWord { color: %3; font-weight: bold; background: transparent; }
#thenColumn { background: %6; border-radius: 6px; }
#elseColumn { background: %7; border-radius: 6px; }
QLabel#thenLabel { color: %8; font-weight: bold; font-size: 11px; padding: 4px 8px; }
QLabel#elseLabel { color: %9; font-weight: bold; font-size: 11px; padding: 4px 8px; }
#branchRule { background: %10; }
QLabel#flowEmpty { color: %11; font-style: italic; padding: 6px; }
#addActionButton { background: %4; border: none; border-radius: 11px; }
#addActionButton:hover { background: %12; }
#traceStrip { background: %13; border: 1px solid %10; border-radius: 6px; }
#traceStrip QLabel { background: transparent; }
QLabel#traceHeader { color: %11; font-size: 10px; font-weight: bold; }
)"_s.arg(card, AppColors::borderCard().name(), QColor(IfFlowNode::branchColor).name(),
         AppColors::brand().name(), AppColors::onSurface().name(),
         AppColors::thenBg().name(QColor::HexArgb), AppColors::elseBg().name(QColor::HexArgb),
         QColor(IfFlowNode::thenColor).name(), QColor(IfFlowNode::elseColor).name())
        .arg(AppColors::border().name(), AppColors::onSurfaceMuted().name(),
             AppColors::brand().darker(115).name(), stripTint.name(QColor::HexArgb));
}

QPixmap flowPixmap(IconKind icon, const QColor &color, int size)
{
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1/%2/%3"_s.arg(static_cast<int>(icon)).arg(color.rgba()).arg(size);
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.insert(key, Icons::pixmap(icon, color, size));
    }
    return *found;
}

QIcon nodeIcon(IconKind icon)
{
    QIcon drawn;
    drawn.addPixmap(flowPixmap(icon, AppColors::onSurfaceDim(), 14), QIcon::Normal);
    drawn.addPixmap(flowPixmap(icon, AppColors::onSurfaceVeryFaint(), 14), QIcon::Disabled);
    return drawn;
}
