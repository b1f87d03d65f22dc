// The viewer's "Tables" page: the record count of the run and the tuning
// values of its parameter record, per output and input, with the solvers'
// tolerances. Read-only: nothing on the page reacts to a click. Every paint
// writes all 192 cells again from the document, in the grey form look.
#pragma once

#include <QString>
#include <QWidget>

#include <unordered_map>
#include <vector>

class CPendrelDoc;
class QLabel;

class View_2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOutputRows = 16;
    static constexpr int kInputRows = 13;
    static constexpr int kSolverCells = 14;
    static constexpr int kCountCellId = 1000;

    // Cell of output i in row r: s_yCellIds[r][i] (rows: name, ys, ysH, ysL,
    // ysTraj, m_type, yBad, ymheHI, ymheLO, m_P1, m_P2, m_Q1, m_Q2, m_R1,
    // yOff, m_E).
    static const int s_yCellIds[kOutputRows][7];
    // Cell of input j in row r at 5 r + j (rows: name, DumpcHI, DumpcLO,
    // umpcHI, umpcLO, uBad, uDV, usTraj, usIrv, m_F, uIrvSel, m_G, rs), then
    // epsMHE[0..5], epsMPC[0..5], jac_epsMHE, jac_epsMPC.
    static const int s_uCellIds[kInputRows * 5 + kSolverCells];

    struct CellText {
        int id;
        QString text;
    };
    // The texts of all cells, in the order a paint writes them.
    static std::vector<CellText> CellTexts(const CPendrelDoc& doc);

    explicit View_2(CPendrelDoc* doc, QWidget* parent = nullptr);
    ~View_2() override;

    CPendrelDoc* GetDocument() const { return m_doc; }

    // Writes every cell from the document (run before each paint of the form).
    void OnDraw();

    QLabel* Cell(int id) const;  // null when there is none
    QWidget* Surface() const { return m_surface; }

private:
    CPendrelDoc* m_doc;
    QWidget* m_surface = nullptr;
    std::unordered_map<int, QLabel*> m_cells;
};
