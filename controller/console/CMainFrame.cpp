/*
 * Builds the main window by giving it its frame shape and title, then making the tab view fill its
 * client area.
 */
#include "CMainFrame.h"

#include "CTarvoView.h"
#include "MainFrameShape.h"

CMainFrame::CMainFrame(CTarvoDoc* doc, QWidget* parent) : QMainWindow(parent)
{
    tarvo::ui::ApplyMainFrameShape(this, QString::fromLatin1(kTitle));
    m_view = new CTarvoView(doc, this);
    // The window takes ownership of the view, so the view is deleted with the frame.
    setCentralWidget(m_view);
}

CMainFrame::~CMainFrame() = default;
