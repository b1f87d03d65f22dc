// The series of the viewer's three trend pages, read from the document: for
// each its band, colour, record field, scale and label texts. Building the
// list needs no window, so the pages' tables are tested without drawing.
//
//   "xx__dx" (View_1)  top: x_k of MHEline        bottom: dx_k of MHEline
//   "Usr1r2" (View_3)  top: u_k of MPCline        bottom: residual norms and times
//   "yn__un" (View_4)  top: y_k of PLTline        bottom: u_k of PLTline
//
// Scales are the extremes the document tracked over the run, never the plot
// limits of the parameter record; the measured outputs of "yn__un" share
// the estimator's range of the same output and its inputs the controller's.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class CPendrelDoc;

namespace tarvo::viewer {

enum class TrendBand { Top, Bottom };

struct TrendSeries {
    TrendBand band = TrendBand::Top;
    int k = 0;                         // position in its band: label rows T + 12k...
    int color = 0;                     // entry of the chart colour table
    const double* records = nullptr;   // slot 0 of the record array
    int stride = 0;                    // doubles per slot
    int field = 0;                     // the series' value within a slot
    const uint8_t* slotRead = nullptr; // per slot, the records read; null: every slot holds one
    uint8_t readBit = 0;               // the bit of this series' record in slotRead
    double upper = 0.0;                // scale: drawn at the band's top
    double lower = 0.0;                // scale: drawn at the band's bottom
    QString upperLabel;                // label 1: upper end, name
    const char* valueFormat = "%.5f";  // label 2: the value at the cursor record
    QString lowerLabel;                // label 3: lower end; empty: no label
    int valueOffset = 0;               // c of the value block's rows
    int lowerOffset = 0;               // d of the lower block's rows
};

// Value of `series` in record `record` (0..N-1; the caller keeps it there);
// empty when the run has no such record (its file was missing), which the
// trace leaves out like a value it cannot draw.
std::optional<double> SeriesValue(const TrendSeries& series, int record);
// Label 2: the value in `record` formatted with the series' format, or
// kMissingText when the record is missing.
QString ValueLabel(const TrendSeries& series, int record);
constexpr const char* kMissingText = "missing";

// The pages' series in drawing order: the top band's, then the bottom's.
std::vector<TrendSeries> XxDxSeries(const CPendrelDoc& doc);    // View_1
std::vector<TrendSeries> UsrR1R2Series(const CPendrelDoc& doc); // View_3
std::vector<TrendSeries> YnUnSeries(const CPendrelDoc& doc);    // View_4

}  // namespace tarvo::viewer
