#include "TrendSeries.h"

#include "CPendrelDoc.h"
#include "ChartFrame.h"
#include "TrendPageRules.h"

#include <cstddef>

namespace tarvo::viewer {
namespace {

using tarvo::ui::kFirstGroupColor;
using tarvo::ui::kSecondGroupColor;

// Label block offsets: c centres the value block on the band's middle, d
// stands the lower block on the band's bottom. The five-input bands of
// "yn__un" keep the seven-series offsets, and "Usr1r2" has offsets of its own.
constexpr int kValueOffset7 = 36;
constexpr int kLowerOffset7 = 84;
constexpr int kUsrValueOffset = 24;
constexpr int kUsrLowerOffset = 84;

// Field offsets within the record slots.
constexpr int kMheX = 0;
constexpr int kMheDx = CPendrelDoc::NY;
constexpr int kMheR1 = 2 * CPendrelDoc::NY;
constexpr int kMheR2 = kMheR1 + 1;
constexpr int kMheTime = kMheR1 + 2;
constexpr int kMpcU = 0;
constexpr int kMpcR1 = CPendrelDoc::NU;
constexpr int kMpcR2 = kMpcR1 + 1;
constexpr int kMpcR1b = kMpcR1 + 2;
constexpr int kMpcR2b = kMpcR1 + 3;
constexpr int kMpcTime = kMpcR1 + 4;
constexpr int kPltY = 0;
constexpr int kPltU = CPendrelDoc::NY;

// The record array, slot size and read flags of one kind of record.
void SetRecords(TrendSeries& s, const CPendrelDoc& doc, CPendrelDoc::SlotRead kind)
{
    switch (kind) {
    case CPendrelDoc::kMheRead:
        s.records = doc.m_mheLines;
        s.stride = CPendrelDoc::kMheDoubles;
        break;
    case CPendrelDoc::kMpcRead:
        s.records = doc.m_mpcLines;
        s.stride = CPendrelDoc::kMpcDoubles;
        break;
    case CPendrelDoc::kPltRead:
        s.records = doc.m_pltLines;
        s.stride = CPendrelDoc::kPltDoubles;
        break;
    }
    s.slotRead = doc.m_slotRead.empty() ? nullptr : doc.m_slotRead.data();
    s.readBit = kind;
}

QString Name(const std::u16string& name)
{
    return QString::fromStdU16String(name);
}

// A series of a band with an upper and a lower scale label, "upper name".
TrendSeries Scaled(const CPendrelDoc& doc, TrendBand band, int k, CPendrelDoc::SlotRead kind,
                   int field, double upper, double lower, const char* scaleFormat,
                   const QString& name, const char* valueFormat, int c, int d)
{
    TrendSeries s;
    s.band = band;
    s.k = k;
    s.color = (band == TrendBand::Top ? kFirstGroupColor : kSecondGroupColor) + k;
    SetRecords(s, doc, kind);
    s.field = field;
    s.upper = upper;
    s.lower = lower;
    s.upperLabel = FormatNamed(scaleFormat, upper, name);
    s.valueFormat = valueFormat;
    s.lowerLabel = FormatValue(scaleFormat, lower);
    s.valueOffset = c;
    s.lowerOffset = d;
    return s;
}

}  // namespace

std::optional<double> SeriesValue(const TrendSeries& series, int record)
{
    if (series.slotRead != nullptr && (series.slotRead[record] & series.readBit) == 0)
        return std::nullopt;
    return series.records[static_cast<ptrdiff_t>(record) * series.stride + series.field];
}

QString ValueLabel(const TrendSeries& series, int record)
{
    const std::optional<double> value = SeriesValue(series, record);
    if (!value)
        return QString::fromLatin1(kMissingText);
    return FormatValue(series.valueFormat, *value);
}

std::vector<TrendSeries> XxDxSeries(const CPendrelDoc& doc)
{
    std::vector<TrendSeries> list;
    for (int k = 0; k < CPendrelDoc::NY; ++k)
        list.push_back(Scaled(doc, TrendBand::Top, k, CPendrelDoc::kMheRead, kMheX + k, doc.m_xMax[k], doc.m_xMin[k],
                              "%.2f", Name(doc.yName[k]), "%.5f", kValueOffset7, kLowerOffset7));
    for (int k = 0; k < CPendrelDoc::NY; ++k)
        list.push_back(Scaled(doc, TrendBand::Bottom, k, CPendrelDoc::kMheRead, kMheDx + k, doc.m_dxMax[k], doc.m_dxMin[k],
                              "%.2e", Name(doc.yName[k]), "%.5e", kValueOffset7, kLowerOffset7));
    return list;
}

std::vector<TrendSeries> UsrR1R2Series(const CPendrelDoc& doc)
{
    std::vector<TrendSeries> list;
    for (int k = 0; k < CPendrelDoc::NU; ++k)
        list.push_back(Scaled(doc, TrendBand::Top, k, CPendrelDoc::kMpcRead, kMpcU + k, doc.m_uMax[k], doc.m_uMin[k],
                              "%.2f", Name(doc.uName[k]), "%.5f", kUsrValueOffset, kUsrLowerOffset));

    // Residual norms and solve times, each scaled from 0 up to its tracked
    // maximum, with no lower label. The maxima array holds timediffMPC before
    // timediffMHE; the pens and rows follow the order below.
    struct Residual {
        const char* name;
        bool mhe;       // field of MHEline, else of MPCline
        int field;
        int maxIndex;   // entry of m_seriesMax
    };
    static const Residual kResiduals[] = {
        {"r1MHE", true, kMheR1, CPendrelDoc::kR1Mhe},
        {"r2MHE", true, kMheR2, CPendrelDoc::kR2Mhe},
        {"r1MPC", false, kMpcR1, CPendrelDoc::kR1Mpc},
        {"r2MPC", false, kMpcR2, CPendrelDoc::kR2Mpc},
        {"r1MPC1", false, kMpcR1b, CPendrelDoc::kR1Mpc1},
        {"r2MPC1", false, kMpcR2b, CPendrelDoc::kR2Mpc1},
        {"timediffMHE", true, kMheTime, CPendrelDoc::kTimeMhe},
        {"timediffMPC", false, kMpcTime, CPendrelDoc::kTimeMpc},
    };
    int k = 0;
    for (const Residual& r : kResiduals) {
        TrendSeries s;
        s.band = TrendBand::Bottom;
        s.k = k;
        s.color = kSecondGroupColor + k;
        SetRecords(s, doc, r.mhe ? CPendrelDoc::kMheRead : CPendrelDoc::kMpcRead);
        s.field = r.field;
        s.upper = doc.m_seriesMax[r.maxIndex];
        s.lower = 0.0;
        s.upperLabel = FormatNamed("%.2e", s.upper, QString::fromLatin1(r.name));
        s.valueFormat = "%.5e";
        s.valueOffset = kUsrValueOffset;
        list.push_back(s);
        ++k;
    }
    return list;
}

std::vector<TrendSeries> YnUnSeries(const CPendrelDoc& doc)
{
    std::vector<TrendSeries> list;
    for (int k = 0; k < CPendrelDoc::NY; ++k)
        list.push_back(Scaled(doc, TrendBand::Top, k, CPendrelDoc::kPltRead, kPltY + k, doc.m_xMax[k], doc.m_xMin[k],
                              "%.2f", Name(doc.yName[k]), "%.5f", kValueOffset7, kLowerOffset7));
    for (int k = 0; k < CPendrelDoc::NU; ++k)
        list.push_back(Scaled(doc, TrendBand::Bottom, k, CPendrelDoc::kPltRead, kPltU + k, doc.m_uMax[k], doc.m_uMin[k],
                              "%.2e", Name(doc.uName[k]), "%.5e", kValueOffset7, kLowerOffset7));
    return list;
}

}  // namespace tarvo::viewer
