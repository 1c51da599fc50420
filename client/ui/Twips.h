// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Twips and HIMETRIC, the units the window is laid out in, in pixels of the screen.
#pragma once

#include <QRect>
#include <QtMath>

namespace zelvora {

/// Converts twips (1/1440 inch) and HIMETRIC (1/100 mm) to device-independent pixels and back through the
/// screen's logical resolution: 15 twips to a pixel at 96 dots per inch.
class Twips
{
public:
    Twips(qreal dpiX, qreal dpiY)
        : m_dpiX(dpiX > 0 ? dpiX : 96)
        , m_dpiY(dpiY > 0 ? dpiY : 96)
    {
    }

    int x(qreal twips) const { return qRound(twips * m_dpiX / 1440); }
    int y(qreal twips) const { return qRound(twips * m_dpiY / 1440); }
    /// Edges are rounded, not sizes, so that controls laid side by side in twips stay side by side.
    QRect rect(qreal left, qreal top, qreal width, qreal height) const
    {
        return QRect(QPoint(x(left), y(top)), QPoint(x(left + width) - 1, y(top + height) - 1));
    }
    int xFromHimetric(qreal himetric) const { return x(himetric * 1440 / 2540); }

    qreal fromX(int pixels) const { return pixels * 1440 / m_dpiX; }
    qreal fromY(int pixels) const { return pixels * 1440 / m_dpiY; }

private:
    qreal m_dpiX;
    qreal m_dpiY;
};

} // namespace zelvora
