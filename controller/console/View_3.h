// The "Tables" page: per output and input the tag name, plot limits, newest
// measured value and the controller's targets and limits, with the loop
// status, the cycle counter, the loop buttons and "ReadModel". A click on a
// value cell edits it through the value edit sequence.
#pragma once

#include "FormTemplate.h"

#include <QWidget>

class CTarvoDoc;

class View_3 : public QWidget {
    Q_OBJECT
public:
    explicit View_3(CTarvoDoc* doc, QWidget* parent = nullptr);

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: the cells are rewritten from the document at the
    // page's next paint.
    void OnUpdate();

    // Button handlers. Neither loop button redraws or saves: the loop status
    // cell shows the new state at the page's next paint.
    void OnBnClickedOpenLoop();
    void OnBnClickedClosedLoop();
    void OnBnClickedReadModel();

    // The surface on which the form's controls stand (inside a scroll area).
    QWidget* Surface() const { return m_widgets.Surface(); }

    // The widget of a value cell or button (for tests and screenshots).
    QWidget* Control(int id) const;

private:
    void OnStnClickedCell(int id);

    CTarvoDoc* m_doc;
    tarvo::console::FormWidgets m_widgets;
};
