/*
 * Trend page "yn__un": its series come from YnUnSeries, and the list is empty when no document is
 * attached.
 */
#include "View_4.h"

#include "CPendrelDoc.h"

View_4::View_4(CPendrelDoc* doc, QWidget* parent) : TrendPage(doc, parent) {}

std::vector<tarvo::viewer::TrendSeries> View_4::Series() const
{
    if (GetDocument() == nullptr)
        return {};
    return tarvo::viewer::YnUnSeries(*GetDocument());
}
