/*
 * Builds a form page from its template and keeps its value cells current. Build places each
 * control on a FormSurface inside a scroll area and records cells and buttons by id. It gives the
 * surface a callback that runs Refresh before every paint. Refresh reads the cell texts from the
 * document only when the PaintReader's try-lock succeeds, and SetCellTexts then writes just the
 * changed ones. ClickableCell turns a left press and release inside itself into one clicked
 * signal, which Build routes to onCellClicked with the cell's id.
 */
#include "FormTemplate.h"

#include "CTarvoDoc.h"
#include "DialogUnits.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <mutex>

namespace tarvo::console {

const FormControl* FormTemplate::Find(int id) const
{
    for (const FormControl& control : controls) {
        // Fixed labels all share kNoControlId, so a lookup of that id finds nothing instead of the
        // first fixed label.
        if (control.id == id && id != kNoControlId) return &control;
    }
    return nullptr;
}

std::optional<CellEdit> FindCellEdit(const std::vector<CellEdit>& map, int id)
{
    for (const CellEdit& edit : map) {
        if (edit.id == id) return edit;
    }
    return std::nullopt;
}

ClickableCell::ClickableCell(QWidget* parent) : ui::StaticText(parent) {}

void ClickableCell::mousePressEvent(QMouseEvent* event)
{
    // A press of any other button clears the flag, so a later left release on the cell does not
    // count as a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableCell::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    event->accept();
    // A release outside the cell, as after dragging off it, is not a click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {
constexpr int kRetryMs = 100;  // next try while a tick holds the document
}

FormSurface::FormSurface(std::function<void()> beforePaint, QWidget* parent)
    : QWidget(parent), m_beforePaint(std::move(beforePaint))
{
}

void FormSurface::paintEvent(QPaintEvent*)
{
    if (m_beforePaint) m_beforePaint();
}

void FormWidgets::Build(QWidget* page, const FormTemplate& formTemplate, ui::FormLookScope scope,
                        const CTarvoDoc* doc, CellTextsFn texts, const std::function<void(int id)>& onCellClicked)
{
    m_doc = doc;
    m_texts = texts;
    page->setFont(ui::MakeFormFont(formTemplate.fontFamily, formTemplate.pointSize));
    ui::ApplyFormLook(page, scope);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The surface keeps its dialog-unit size, so a page smaller than the form scrolls instead of
    // squeezing the controls.
    scroll->setWidgetResizable(false);
    ui::ApplyFormLook(scroll->viewport(), scope);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The callback captures this, so the FormWidgets must not move or be destroyed while the
    // surface can still paint.
    m_surface = new FormSurface([this] { Refresh(); }, scroll->viewport());
    m_surface->setAutoFillBackground(true);
    const ui::DialogBaseUnits base = ui::FormBaseUnits(formTemplate.fontFamily, formTemplate.pointSize);
    m_surface->resize(ui::DialogSizeToPixels(formTemplate.sizeDlu, base));

    m_reader = std::make_unique<PaintReader>(m_surface, kRetryMs);
    QWidget* surface = m_surface;

    for (const FormControl& control : formTemplate.controls) {
        QWidget* widget = nullptr;
        if (control.kind == ControlKind::Button) {
            auto* button = new QPushButton(control.text, surface);
            button->setAutoDefault(false);
            m_buttons[control.id] = button;
            widget = button;
        } else {
            QLabel* label = nullptr;
            if (control.kind == ControlKind::Cell && control.notify) {
                auto* cell = new ClickableCell(surface);
                const int id = control.id;
                // The id is captured by value, so each connection reports its own cell no matter
                // what happens to the template afterwards.
                QObject::connect(cell, &ClickableCell::clicked, surface, [onCellClicked, id] {
                    if (onCellClicked) onCellClicked(id);
                });
                label = cell;
            } else if (control.elide == Qt::ElideNone) {
                label = new ui::StaticText(surface);
            } else {
                label = new QLabel(surface);
            }
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (control.elide == Qt::ElideNone) {
                label->setText(control.text);
            } else {
                // Eliding needs the control's width in pixels, so the same base units that place
                // the control are used to convert it.
                const int width = ui::DialogRectToPixels(control.dlu, base).width();
                label->setText(QFontMetrics(page->font()).elidedText(control.text, control.elide, width));
                // What the shortened line leaves out is shown on hovering.
                if (label->text() != control.text) label->setToolTip(control.text);
            }
            if (control.kind == ControlKind::Cell) m_cells[control.id] = label;
            widget = label;
        }
        // Controls with an id are named by it: id 1005 gives the object name "1005".
        if (control.id != kNoControlId) widget->setObjectName(QString::number(control.id));
        ui::PlaceInDialogUnits(widget, control.dlu, base);
    }
    scroll->setWidget(m_surface);  // the surface inherits the page's font and palette
}

void FormWidgets::Update() const
{
    if (m_surface) m_surface->update();
}

QLabel* FormWidgets::Cell(int id) const
{
    const auto it = m_cells.find(id);
    return it == m_cells.end() ? nullptr : it->second;
}

QPushButton* FormWidgets::Button(int id) const
{
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void FormWidgets::SetCellTexts(const std::vector<CellText>& texts) const
{
    for (const CellText& cell : texts) {
        if (QLabel* label = Cell(cell.id)) {
            // Skipping equal texts spares the labels a relayout and repaint during the surface's
            // own paint.
            if (label->text() != cell.text) label->setText(cell.text);
        }
    }
}

void FormWidgets::Refresh()
{
    if (!m_doc || !m_texts) return;
    std::vector<CellText> cellTexts;
    {
        // The try never blocks: on failure the cells keep their last texts, and the reader built
        // with kRetryMs asks for the later paint.
        const auto lock = m_reader->TryLock(*m_doc);
        if (!lock.owns_lock())
            return;
        // Only the reading happens under the lock; writing to the labels waits until it is
        // released, which keeps the hold short.
        cellTexts = m_texts(*m_doc);
    }
    SetCellTexts(cellTexts);
}

}  // namespace tarvo::console
