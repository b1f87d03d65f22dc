// The controller's main window: the fixed frame shape shared with the viewer,
// titled "Varnox Main Window", no menu bar, toolbar or status bar; its whole
// client area is the tab view.
#pragma once

#include <QMainWindow>

class CTarvoDoc;
class CTarvoView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Varnox Main Window";

    explicit CMainFrame(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CTarvoView* View() const { return m_view; }

private:
    CTarvoView* m_view;
};
