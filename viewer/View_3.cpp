/*
 * Trend page "Usr1r2": its series come from UsrR1R2Series, and the list is empty without a
 * document.
 */
#include "View_3.h"

#include "CPendrelDoc.h"

View_3::View_3(CPendrelDoc* doc, QWidget* parent) : TrendPage(doc, parent) {}

std::vector<tarvo::viewer::TrendSeries> View_3::Series() const
{
    if (GetDocument() == nullptr)
        return {};
    return tarvo::viewer::UsrR1R2Series(*GetDocument());
}
