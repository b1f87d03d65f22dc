#include "MainFrameShape.h"

#include <QWidget>

namespace tarvo::ui {

Qt::WindowFlags MainFrameFlags()
{
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

void ApplyMainFrameShape(QWidget* window, const QString& title)
{
    window->setWindowFlags(MainFrameFlags());
    // Equal minimum and maximum sizes: the window manager offers no resizing.
    window->setFixedSize(MainFrameSize());
    window->move(MainFramePosition());
    window->setWindowTitle(title);
}

}  // namespace tarvo::ui
