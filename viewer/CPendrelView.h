// The tab view that fills the viewer's main window: the tabs "Tables",
// "yn__un", "xx__dx" and "Usr1r2" along the bottom edge, every page a view of
// the one loaded run. "Tables" is the page shown at start.
#pragma once

#include <QTabWidget>

class CPendrelDoc;

class CPendrelView : public QTabWidget {
    Q_OBJECT
public:
    explicit CPendrelView(CPendrelDoc* doc, QWidget* parent = nullptr);
    ~CPendrelView() override;

    CPendrelDoc* GetDocument() const { return m_doc; }

private:
    CPendrelDoc* m_doc;
};
