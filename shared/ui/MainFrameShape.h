// The fixed shape of both programs' main windows: 1382 x 784 pixels with the
// top-left corner at (-9, -5), no resizing, no maximise button, no menu bar.
//
// The size is the window's own area (what Qt calls the geometry); decorations
// belong to the window manager and come on top of it.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <Qt>

class QWidget;

namespace tarvo::ui {

constexpr int kMainFrameWidth = 1382;
constexpr int kMainFrameHeight = 784;
constexpr int kMainFrameLeft = -9;
constexpr int kMainFrameTop = -5;

inline QSize MainFrameSize() { return QSize(kMainFrameWidth, kMainFrameHeight); }
inline QPoint MainFramePosition() { return QPoint(kMainFrameLeft, kMainFrameTop); }

// Title, system menu, minimise and close buttons; no maximise button.
Qt::WindowFlags MainFrameFlags();

// Gives a top-level window the shape above and the title; call before show().
void ApplyMainFrameShape(QWidget* window, const QString& title);

}  // namespace tarvo::ui
