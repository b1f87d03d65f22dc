// The viewer's main window: the fixed frame shape shared with the
// controller, titled "Pendrel", no menu bar, toolbar or status bar; its whole
// client area is the tab view.
#pragma once

#include <QMainWindow>

class CPendrelDoc;
class CPendrelView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Pendrel";

    explicit CMainFrame(CPendrelDoc* doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CPendrelView* View() const { return m_view; }

private:
    CPendrelView* m_view;
};
