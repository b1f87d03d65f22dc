/*
 * Builds the Tables page from a form template and routes refreshes, button clicks and cell clicks
 * to shared helpers. The constructor lays out the widgets once and connects the three buttons.
 * OnUpdate refreshes the widgets, the loop buttons and "ReadModel" change the document, and a cell
 * click looks its id up in the click map before it runs the matching edit routine.
 */
#include "View_3.h"

#include "CTarvoDoc.h"
#include "DataFolder.h"
#include "ModelFile.h"
#include "TablesForm.h"

#include <QPushButton>

namespace tables = tarvo::console::tables;

View_3::View_3(CTarvoDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    // The same data-folder file name is given to the template here and read again by
    // OnBnClickedReadModel.
    const QString modelPath = QString::fromStdString(platform::DataPath("test.txt"));
    m_widgets.Build(this, tables::BuildTemplate(modelPath), tarvo::ui::FormLookScope::StaticsOnly, doc,
                    &tables::CellTexts, [this](int id) { OnStnClickedCell(id); });
    connect(m_widgets.Button(tables::kOpenLoopId), &QPushButton::clicked, this, &View_3::OnBnClickedOpenLoop);
    connect(m_widgets.Button(tables::kClosedLoopId), &QPushButton::clicked, this, &View_3::OnBnClickedClosedLoop);
    connect(m_widgets.Button(tables::kReadModelId), &QPushButton::clicked, this, &View_3::OnBnClickedReadModel);
}

void View_3::OnUpdate() { m_widgets.Update(); }

void View_3::OnBnClickedOpenLoop() { tables::SwitchLoop(*m_doc, false); }

void View_3::OnBnClickedClosedLoop() { tables::SwitchLoop(*m_doc, true); }

void View_3::OnBnClickedReadModel()
{
    // The reader clears and sets m_modelRead and logs its success itself; the
    // pages show the model at their next paint.
    ReadModelFile(*m_doc, platform::DataPath("test.txt"));
}

QWidget* View_3::Control(int id) const
{
    // Cells are searched first; an id that is not a cell is looked up among the buttons.
    if (QWidget* cell = m_widgets.Cell(id)) return cell;
    return m_widgets.Button(id);
}

void View_3::OnStnClickedCell(int id)
{
    // An id with no entry in the click map opens nothing.
    if (const auto edit = tarvo::console::FindCellEdit(tables::ClickMap(), id))
        RunEditRoutine(*m_doc, edit->routine, edit->index, this);
}
