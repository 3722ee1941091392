/*
 * Supplies the shared font and converts twips to pixels. TwipsScale reads the DPI once, in its
 * constructor; its other methods build on x() and y().
 */
#include "services/ui/windowmetrics.h"

#include <QPaintDevice>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

namespace services {

namespace {

constexpr double kTwipsPerInch = 1440.0;

}  // namespace

QFont windowFont(int pointSize) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    font.setPointSize(pointSize);
    return font;
}

TwipsScale::TwipsScale(const QPaintDevice& device)
    : dpiX_(device.logicalDpiX()), dpiY_(device.logicalDpiY()) {}

int TwipsScale::x(int twips) const {
    return qRound(twips * dpiX_ / kTwipsPerInch);
}

int TwipsScale::y(int twips) const {
    return qRound(twips * dpiY_ / kTwipsPerInch);
}

QSize TwipsScale::size(int widthTwips, int heightTwips) const {
    return {x(widthTwips), y(heightTwips)};
}

QRect TwipsScale::rect(const TwipsRect& twips) const {
    // Position and width are rounded separately: at 96 DPI, left 100 and width 100 give 7 and 7,
    // ending at 14, though 200 twips alone give 13.
    return {x(twips.left), y(twips.top), x(twips.width), y(twips.height)};
}

void TwipsScale::place(QWidget* widget, const TwipsRect& twips) const {
    widget->setGeometry(rect(twips));
}

}  // namespace services
