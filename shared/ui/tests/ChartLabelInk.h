// Test helper: whether a chart label shows whole on a drawn page. A label is
// whole when the ink found in its row box on the page, [y, y + 12) from its
// text column, equals the ink of the same text drawn alone: ink cut off by
// the page's edge makes it less, ink of a neighbouring row reaching into the
// box makes it more.
#pragma once

#include "ChartFrame.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace tarvo::ui::test {

// Pixels of `image` inside `box` that are not `background`.
inline int InkPixels(const QImage& image, const QRect& box, QRgb background)
{
    const QRect r = box.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != (background & 0xFFFFFFu)) ++count;
    return count;
}

// The row box of a label drawn at (x, y): its text's width and one row.
inline QRect LabelRowBox(int x, int y, const QString& text)
{
    const QFontMetrics metrics(MakeChartLabelFont());
    return QRect(x, y, metrics.horizontalAdvance(text) + 2, kLabelRowPitch);
}

// The ink of `text` drawn alone with DrawLabel, nothing cut.
inline int LabelInk(const QString& text, const QColor& color, QRgb background)
{
    const int pitch = kLabelRowPitch;
    QImage image(LabelRowBox(0, 0, text).width() + 2 * pitch, 5 * pitch, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(MakeChartLabelFont());
    SelectSeriesPen(painter, color);
    DrawLabel(painter, pitch, 2 * pitch, text);
    painter.end();
    return InkPixels(image, image.rect(), background);
}

// True when the label drawn at (x, y) shows whole on `page`, inside its row.
inline bool LabelWholeInRow(const QImage& page, int x, int y, const QString& text,
                            const QColor& color, QRgb background)
{
    const int shown = InkPixels(page, LabelRowBox(x, y, text), background);
    return shown > 0 && shown == LabelInk(text, color, background);
}

}  // namespace tarvo::ui::test
