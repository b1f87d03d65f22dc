// The viewer's trend page "yn__un": the plant's measured outputs y_k (top
// band, on the estimator's range of each output) and inputs u_k (bottom band,
// on the controller's range of each input).
#pragma once

#include "TrendPage.h"

class View_4 : public tarvo::viewer::TrendPage {
    Q_OBJECT
public:
    explicit View_4(CPendrelDoc* doc, QWidget* parent = nullptr);

    std::vector<tarvo::viewer::TrendSeries> Series() const override;
};
