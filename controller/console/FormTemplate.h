// A form page described as a template of controls in dialog units, and the
// widgets built from it.
//
// Every static control of a form is a ui::StaticText: left-aligned, plain
// text broken into lines as a system's static text is (at blanks, and inside
// a word wider than the control) and clipped to its rectangle. A value cell
// whose row has an edit routine carries the notify style: it is a
// ClickableCell, whose click is reported with the cell's control id.
// Display-only cells and fixed labels report nothing. Push buttons are
// QPushButtons.
#pragma once

#include "EditSequence.h"
#include "FormLook.h"
#include "PaintReader.h"
#include "StaticText.h"

#include <QLabel>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class CTarvoDoc;
class QPushButton;

namespace tarvo::console {

constexpr int kNoControlId = -1;  // a fixed label without an id of its own

// The heading of both controller forms.
inline constexpr char kSystemHeading[] = "System: A Heavy Oil Fractionator ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";

enum class ControlKind {
    Label,   // fixed text, never rewritten
    Cell,    // value cell, rewritten from the document at every paint
    Button,  // push button
};

struct FormControl {
    int id = kNoControlId;         // control id, kNoControlId for fixed labels
    ControlKind kind = ControlKind::Label;
    QString text;                  // the template's text
    QRect dlu;                     // x, y, width, height in dialog units
    bool notify = false;           // cells only: a click calls the row's edit routine
    Qt::TextElideMode elide = Qt::ElideNone;  // labels: one line, elided to fit, instead of wrapping
};

struct FormTemplate {
    QSize sizeDlu;                 // the form's size in dialog units
    QString fontFamily;            // form font
    int pointSize = 0;
    std::vector<FormControl> controls;

    // The control with `id`, or null.
    const FormControl* Find(int id) const;
};

// The text of one value cell, as a paint writes it.
struct CellText {
    int id;
    QString text;
};

// Where a click on an editable cell leads: its row's routine and the cell's
// 0-based position in the row.
struct CellEdit {
    int id;
    EditRoutine routine;
    int index;
};

// The entry of `map` for `id`, or nothing for a cell that opens nothing.
std::optional<CellEdit> FindCellEdit(const std::vector<CellEdit>& map, int id);

// A static control with the notify style: a press and release of the left
// button on it is one click.
class ClickableCell : public ui::StaticText {
    Q_OBJECT
public:
    explicit ClickableCell(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

// The surface of a form, on which its controls stand. Each paint of it first
// runs beforePaint (which rewrites the value cells); the grey background is
// filled by the widget itself.
class FormSurface : public QWidget {
public:
    FormSurface(std::function<void()> beforePaint, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_beforePaint;
};

// A form page built from its template: the surface in a scroll area that
// fills the page (as a form view scrolls when the window is smaller than the
// form), the controls by id, and the rewriting of the value cells from the
// document at every paint of the surface.
class FormWidgets {
public:
    using CellTextsFn = std::vector<CellText> (*)(const CTarvoDoc& doc);

    // Gives `page` the template's font and the grey look within `scope` and
    // builds the surface with the template's controls, placed in dialog units
    // of that font. Each click on a notify cell calls onCellClicked with the
    // cell's id. `doc` must outlive the page.
    void Build(QWidget* page, const FormTemplate& formTemplate, ui::FormLookScope scope,
               const CTarvoDoc* doc, CellTextsFn texts, const std::function<void(int id)>& onCellClicked);

    QWidget* Surface() const { return m_surface; }
    QLabel* Cell(int id) const;            // null when there is none
    QPushButton* Button(int id) const;     // null when there is none

    // Schedules a paint of the surface, at which the cells are rewritten.
    void Update() const;

    // Writes the texts; a label whose text is unchanged is not repainted.
    void SetCellTexts(const std::vector<CellText>& texts) const;

    // Rewrites every value cell from the document, read under its lock. A
    // paint never waits for a running tick: while the tick holds the lock the
    // cells keep the texts of the last read (all from one consistent state)
    // and the surface asks for another paint shortly after.
    void Refresh();

private:
    const CTarvoDoc* m_doc = nullptr;
    CellTextsFn m_texts = nullptr;
    FormSurface* m_surface = nullptr;
    std::unique_ptr<PaintReader> m_reader; // repaints the surface once the lock is free
    std::unordered_map<int, QLabel*> m_cells;
    std::unordered_map<int, QPushButton*> m_buttons;
};

}  // namespace tarvo::console
