/*
 * Builds the main window: the shared frame shape and title first, then the document's tab view
 * filling it.
 */
#include "CMainFrame.h"

#include "CPendrelView.h"
#include "MainFrameShape.h"

CMainFrame::CMainFrame(CPendrelDoc* doc, QWidget* parent) : QMainWindow(parent)
{
    tarvo::ui::ApplyMainFrameShape(this, QString::fromLatin1(kTitle));
    m_view = new CPendrelView(doc, this);
    setCentralWidget(m_view);
}

CMainFrame::~CMainFrame() = default;
