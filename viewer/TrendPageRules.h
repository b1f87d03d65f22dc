// Rules of the viewer's trend pages that need no window: which record each
// point of a trace shows, where a left click scrolls the window of records,
// where a right click puts the cursor record, and the panel's label texts.
//
// Record indexes are 0..count-1; `last` is the newest record drawn (at the
// right end of every trace), `cursor` the record whose values the panel
// prints. The pages keep 0 <= cursor <= last <= count-1.
#pragma once

#include <QString>

namespace tarvo::viewer {

constexpr int kTracePoints = 600;    // points of one trace, newest at the right
constexpr int kScrollRecords = 200;  // records moved by one left click
// Scrolled fully back the traces show records 1..600: record 0 is never the
// oldest one drawn once the run is longer than the window.
constexpr int kLowestScrolledLast = kTracePoints;

// Record drawn at point k (k = 0 at the right edge, stepping left), or -1
// when that point lies before the first record: the trace ends there.
int RecordOfPoint(int last, int k);

// Number of points of a trace ending at `last`: min(last + 1, 600).
int TracePointCount(int last);

// `last` after a left click at x: left of half the plot width 200 records
// back, but not below record 600; right of it 200 records forward, but not
// past count-1; on the middle column unchanged. A run shorter than the
// window (count-1 < 600) never moves past its last record, so a left-half
// click there leaves the newest record where it is.
int ScrolledLast(int last, int count, int x, int plotWidth);

// `cursor` after a right click at x. On the plot (x < plotWidth) the cursor
// moves back by the number of whole sample columns between the click and
// the newest point, (plotWidth - x) / step, stopping at record 0; on the
// newest column, the separator or the panel it returns to `last`. A step of
// 0 (a page narrower than the window of records) has no columns to count:
// the cursor stays.
int MovedCursor(int cursor, int last, int x, int plotWidth, int step);

// The marker line of the last right click is drawn only strictly inside
// the plot: 0 < x < plotWidth.
bool MarkerShown(int markerX, int plotWidth);

// printf-formatted label texts in the "C" numeric form: "%.2f", "%.5e"...
// `format` takes exactly one double.
QString FormatValue(const char* format, double value);
// Label 1 of a named series: the formatted value, one blank, the name.
QString FormatNamed(const char* format, double value, const QString& name);

}  // namespace tarvo::viewer
