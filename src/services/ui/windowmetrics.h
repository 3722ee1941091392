// What the windows share in how they look: their font, and the conversion of their design
// geometry, given in twips (1/1440 inch), to pixels.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QPaintDevice;
class QWidget;

namespace services {

// The windows' font: "宋体" of the given size, else "SimSun", else "Noto Serif CJK SC".
QFont windowFont(int pointSize = 9);

// A control's design geometry in twips: left, top, width, height within its container.
struct TwipsRect {
    int left, top, width, height;
};

// Twips become pixels at the logical DPI the device has when the scale is made: for a
// window, that of the screen it starts on.
class TwipsScale {
public:
    explicit TwipsScale(const QPaintDevice& device);

    int x(int twips) const;
    int y(int twips) const;
    QSize size(int widthTwips, int heightTwips) const;
    QRect rect(const TwipsRect& twips) const;
    // Puts a control at its design geometry.
    void place(QWidget* widget, const TwipsRect& twips) const;

private:
    double dpiX_;
    double dpiY_;
};

}  // namespace services
