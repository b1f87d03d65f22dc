/*
 * A resize reruns the frame set-up and repaints; a left press reaches the subclass hit test before
 * the base handler sees it.
 */
#include "ChartPage.h"

#include "CTarvoDoc.h"
#include "CyInputs.h"
#include "TrendLabelDialog.h"

#include <QMouseEvent>

ChartPage::ChartPage(CTarvoDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc) {}

void ChartPage::OnUpdate() { update(); }

void ChartPage::OnInitialUpdate()
{
    m_frame.SetUp(width(), height());
    update();
}

void ChartPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every resize rebuilds the frame for the new client size, so painting never uses stale
    // dimensions.
    OnInitialUpdate();
}

void ChartPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void ChartPage::EditYTrend(int i)
{
    if (!m_doc || i < 0 || i >= CTarvoDoc::NY)
        return;
    CyInputs dialog(window());
    EditTrendLabel(dialog, *m_doc, m_doc->yName[i], m_doc->ypltHI[i], m_doc->ypltLO[i]);
}
