// The "Varnox" page: per output and input the estimator's and controller's
// tunings and flags, the solver tolerances of both, the status of the newest
// cycle's runs, the loop state and the cycle counter. A click on a value cell
// edits it through the value edit sequence; the current values, the status
// cells, the loop state and the counter open nothing.
#pragma once

#include "FormTemplate.h"

#include <QWidget>

class CTarvoDoc;

class View_7 : public QWidget {
    Q_OBJECT
public:
    explicit View_7(CTarvoDoc* doc, QWidget* parent = nullptr);

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: the cells are rewritten from the document at the
    // page's next paint.
    void OnUpdate();

    // The surface on which the form's controls stand (inside a scroll area).
    QWidget* Surface() const { return m_widgets.Surface(); }

    // The widget of a value cell (for tests and screenshots).
    QWidget* Control(int id) const;

private:
    void OnStnClickedCell(int id);

    CTarvoDoc* m_doc;
    tarvo::console::FormWidgets m_widgets;
};
