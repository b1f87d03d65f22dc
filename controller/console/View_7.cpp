/*
 * Builds the Varnox page from its form template, styling all controls. OnUpdate refreshes the
 * cells. A cell click runs the edit routine the click map gives for its id; ids missing from the
 * map open nothing.
 */
#include "View_7.h"

#include "CTarvoDoc.h"
#include "VarnoxForm.h"

namespace varnox = tarvo::console::varnox;

View_7::View_7(CTarvoDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    m_widgets.Build(this, varnox::BuildTemplate(), tarvo::ui::FormLookScope::AllControls, doc,
                    &varnox::CellTexts, [this](int id) { OnStnClickedCell(id); });
}

void View_7::OnUpdate() { m_widgets.Update(); }

QWidget* View_7::Control(int id) const { return m_widgets.Cell(id); }

void View_7::OnStnClickedCell(int id)
{
    if (const auto edit = tarvo::console::FindCellEdit(varnox::ClickMap(), id))
        RunEditRoutine(*m_doc, edit->routine, edit->index, this);
}
