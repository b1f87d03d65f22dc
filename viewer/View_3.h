// The viewer's trend page "Usr1r2": the inputs u_k the controller sent (top
// band) and the residual norms and solve times of the estimator and the
// controller (bottom band).
#pragma once

#include "TrendPage.h"

class View_3 : public tarvo::viewer::TrendPage {
    Q_OBJECT
public:
    explicit View_3(CPendrelDoc* doc, QWidget* parent = nullptr);

    std::vector<tarvo::viewer::TrendSeries> Series() const override;
};
