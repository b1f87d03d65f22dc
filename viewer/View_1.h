// The viewer's trend page "xx__dx": the estimator's estimates x_k (top band)
// and drifts dx_k (bottom band) of every recorded cycle.
#pragma once

#include "TrendPage.h"

class View_1 : public tarvo::viewer::TrendPage {
    Q_OBJECT
public:
    explicit View_1(CPendrelDoc* doc, QWidget* parent = nullptr);

    std::vector<tarvo::viewer::TrendSeries> Series() const override;
};
