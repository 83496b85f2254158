#include "ui/settings/about_tab.h"

#include "core/base/clock.h"
#include "l10n/app_localizations.h"
#include "ui/style/app_colors.h"
#include "ui/style/app_style.h"
#include "ui/style/barcode_glyph.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Releases are numbered by the project version; each release is built once.
constexpr int kBuildNumber = 1;

// The maker's mark: the barcode glyph with the name beside it, in one colour.
class Logo : public QWidget {
public:
    explicit Logo(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("aboutLogo"));
        setFixedSize(AboutTab::logoWidth, AboutTab::logoHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = AppColors::isDark() ? QColor(Qt::white) : AppColors::brand();
        BarcodeGlyph::paint(painter, QRectF(20, 30, 80, 80), ink);
        QFont font = painter.font();
        font.setPixelSize(46);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(118, 0, width() - 118, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Tarnwick"));
    }
};

} // namespace

AboutTab::AboutTab(const Clock &clock, QWidget *parent) : QWidget(parent)
{
    const AppLocalizations &l10n = AppLocalizations::of(parent ? parent : this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(new Logo(this), 0, Qt::AlignHCenter);

    auto *name = new QLabel(l10n.aboutAppNameVidezer(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setAlignment(Qt::AlignCenter);
    QFont nameFont = name->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    name->setFont(nameFont);
    layout->addWidget(name);

    auto *version = new QLabel(l10n.aboutVersion(versionText()), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppStyle::setRole(version, QStringLiteral("muted"));
    layout->addWidget(version);

    const int year = clock.now().toDateTime().date().year();
    auto *legal = new QLabel(l10n.aboutLegalNotice(year), this);
    legal->setObjectName(QStringLiteral("aboutLegal"));
    legal->setAlignment(Qt::AlignCenter);
    legal->setWordWrap(true);
    AppStyle::setRole(legal, QStringLiteral("fine"));
    layout->addWidget(legal);
    layout->addStretch(2);
}

QString AboutTab::versionText()
{
    return QStringLiteral("%1 (Build %2)").arg(QStringLiteral(VZ_VERSION)).arg(kBuildNumber);
}

QString AboutTab::versionTag()
{
    return QStringLiteral("%1+%2").arg(QStringLiteral(VZ_VERSION)).arg(kBuildNumber);
}
