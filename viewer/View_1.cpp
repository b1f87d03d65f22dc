/*
 * Trend page "xx__dx": its series come from XxDxSeries, and the list is empty when no document is
 * attached.
 */
#include "View_1.h"

#include "CPendrelDoc.h"

View_1::View_1(CPendrelDoc* doc, QWidget* parent) : TrendPage(doc, parent) {}

std::vector<tarvo::viewer::TrendSeries> View_1::Series() const
{
    if (GetDocument() == nullptr)
        return {};
    return tarvo::viewer::XxDxSeries(*GetDocument());
}
