/*
 * Holds one EditRow per EditRoutine in a table whose position equals the enumerator's value, so
 * EditRowFor is a plain index lookup. Each row's field is a template accessor instantiated for one
 * CTarvoDoc member, which lets the row read and write that member at an index through an ordinary
 * function pointer. Small constructors fill the columns that are fixed for each kind of row.
 * IndexCount gives the range RunEditRoutine checks before a dialog opens, and the two rule
 * functions decide what StoreValue may write after OK.
 */
#include "EditRows.h"

#include "CTarvoDoc.h"

#include <cassert>
#include <iterator>
#include <type_traits>

namespace console {

namespace {

// Accessors of one element of a document array, or of a single member.
template <auto Member>
std::u16string& TextAt(CTarvoDoc& doc, int index) { return (doc.*Member)[index]; }
// Each instantiation, such as RealAt<&CTarvoDoc::ypltHI>, is a separate function whose address
// matches RealField, so a row can hold it in the EditField variant without any capture.
template <auto Member>
double& RealAt(CTarvoDoc& doc, int index) { return (doc.*Member)[index]; }
// Ignores the index and returns the single member; the jac_eps rows use it with EditIndex::None,
// and RunEditRoutine passes 0 for them anyway.
template <auto Member>
double& RealScalar(CTarvoDoc& doc, int /*index*/) { return doc.*Member; }
// Returns a 16-bit reference; the integer dialog's 32-bit answer reaches it only after
// ApplyIntegerRule and a narrowing cast in StoreValue.
template <auto Member>
uint16_t& IntegerAt(CTarvoDoc& doc, int index) { return (doc.*Member)[index]; }
// A state flag is any int32; zero picks the row's first word and every other value picks the
// second.
template <auto Member>
int32_t& FlagAt(CTarvoDoc& doc, int index) { return (doc.*Member)[index]; }

using R = EditRoutine;
using K = EditKind;
using X = EditIndex;
using T = CaptionTail;
using U = EditRule;

// Tag names: caption "TagName" alone; the dialog is given the name itself.
constexpr EditRow NameRow(R routine, const char* name, TextField field, X index, const char* key)
{
    // Text rows carry no rule, partner or state words; the message key is the array name with its
    // opening bracket, which the change message completes with the index.
    return {routine, name, field, index, K::Text, "TagName", T::None, U::None, nullptr, key, nullptr, nullptr};
}

// Partner defaults to null, which StoreValue turns into 0.0; only the two partner rules read it.
// For example, the ypltHI row with ypltLO[i] = 10 refuses a new high of 5 but accepts 10.
constexpr EditRow RealRow(R routine, const char* name, RealField field, X index, K kind, const char* caption,
                          T tail, U rule, const char* key, RealField partner = nullptr)
{
    return {routine, name, field, index, kind, caption, tail, rule, partner, key, nullptr, nullptr};
}

// Every type row edits m_type over the outputs with the integer dialog and OneToFour; the caption
// becomes "Y_Ctype " followed by yName[i].
constexpr EditRow TypeRow(R routine, const char* name)
{
    return {routine, name, &IntegerAt<&CTarvoDoc::m_type>, X::Output, K::Integer, "Y_Ctype ", T::OutputName,
            U::OneToFour, nullptr, "m_type[", nullptr, nullptr};
}

// State rows take no rule or partner; the zero word comes first, so for yBad a flag of 0 reads
// GOOD and any other value reads BAD.
constexpr EditRow StateRow(R routine, const char* name, FlagField field, X index, const char* caption, T tail,
                           const char* key, const char* zero, const char* nonZero)
{
    return {routine, name, field, index, K::State, caption, tail, U::None, nullptr, key, zero, nonZero};
}

// One row per routine, in the order of EditRoutine.
const EditRow kRows[] = {
    // "Tables" page
    NameRow(R::View_3_EditYName, "View_3::EditYName", &TextAt<&CTarvoDoc::yName>, X::Output, "yName["),
    NameRow(R::View_3_EditUName, "View_3::EditUName", &TextAt<&CTarvoDoc::uName>, X::Input, "uName["),
    RealRow(R::View_3_EditYPlotHigh, "View_3::EditYPlotHigh", &RealAt<&CTarvoDoc::ypltHI>, X::Output, K::Real,
            "YplotHI ", T::OutputName, U::NotBelowPartner, "ypltHI[", &RealAt<&CTarvoDoc::ypltLO>),
    RealRow(R::View_3_EditUPlotHigh, "View_3::EditUPlotHigh", &RealAt<&CTarvoDoc::upltHI>, X::Input, K::Real,
            "UplotHI ", T::InputName, U::NotBelowPartner, "upltHI[", &RealAt<&CTarvoDoc::upltLO>),
    RealRow(R::View_3_EditYPlotLow, "View_3::EditYPlotLow", &RealAt<&CTarvoDoc::ypltLO>, X::Output, K::Real,
            "YplotLO ", T::OutputName, U::NotAbovePartner, "ypltLO[", &RealAt<&CTarvoDoc::ypltHI>),
    RealRow(R::View_3_EditUPlotLow, "View_3::EditUPlotLow", &RealAt<&CTarvoDoc::upltLO>, X::Input, K::Real,
            "UplotLO ", T::InputName, U::NotAbovePartner, "upltLO[", &RealAt<&CTarvoDoc::upltHI>),
    RealRow(R::View_3_EditYSetpoint, "View_3::EditYSetpoint", &RealAt<&CTarvoDoc::ys>, X::Output, K::Real,
            "Ysetpoint ", T::OutputName, U::None, "ys["),
    RealRow(R::View_3_EditUSetpoint, "View_3::EditUSetpoint", &RealAt<&CTarvoDoc::us>, X::Input, K::Real,
            "Usetpoint ", T::InputName, U::None, "us["),
    RealRow(R::View_3_EditYHighLimit, "View_3::EditYHighLimit", &RealAt<&CTarvoDoc::ysH>, X::Output, K::Real,
            "YsHigh ", T::OutputName, U::NotBelowPartner, "ysH[", &RealAt<&CTarvoDoc::ysL>),
    RealRow(R::View_3_EditUDeltaHigh, "View_3::EditUDeltaHigh", &RealAt<&CTarvoDoc::DumpcHI>, X::Input, K::Real,
            "delta U^ ", T::InputName, U::NotBelowPartner, "DumpcHI[", &RealAt<&CTarvoDoc::DumpcLO>),
    RealRow(R::View_3_EditYLowLimit, "View_3::EditYLowLimit", &RealAt<&CTarvoDoc::ysL>, X::Output, K::Real,
            "YsLow ", T::OutputName, U::NotAbovePartner, "ysL[", &RealAt<&CTarvoDoc::ysH>),
    RealRow(R::View_3_EditUDeltaLow, "View_3::EditUDeltaLow", &RealAt<&CTarvoDoc::DumpcLO>, X::Input, K::Real,
            "delta Uv ", T::InputName, U::NotAbovePartner, "DumpcLO[", &RealAt<&CTarvoDoc::DumpcHI>),
    RealRow(R::View_3_EditYTrajectory, "View_3::EditYTrajectory", &RealAt<&CTarvoDoc::ysTraj>, X::Output,
            K::Real, "YsTraj ", T::OutputName, U::Clamp8To360, "ysTraj["),
    RealRow(R::View_3_EditUHigh, "View_3::EditUHigh", &RealAt<&CTarvoDoc::umpcHI>, X::Input, K::Real, "U max ",
            T::InputName, U::NotBelowPartner, "umpcHI[", &RealAt<&CTarvoDoc::umpcLO>),
    TypeRow(R::View_3_EditYControlType, "View_3::EditYControlType"),
    RealRow(R::View_3_EditULow, "View_3::EditULow", &RealAt<&CTarvoDoc::umpcLO>, X::Input, K::Real, "U min ",
            T::InputName, U::NotAbovePartner, "umpcLO[", &RealAt<&CTarvoDoc::umpcHI>),

    // "Varnox" page
    NameRow(R::View_7_EditYName, "View_7::EditYName", &TextAt<&CTarvoDoc::yName>, X::Output, "yName["),
    NameRow(R::View_7_EditUName, "View_7::EditUName", &TextAt<&CTarvoDoc::uName>, X::Input, "uName["),
    StateRow(R::View_7_EditYBad, "View_7::EditYBad", &FlagAt<&CTarvoDoc::yBad>, X::Output, "Y_isBAD ",
             T::OutputName, "yBad[", "GOOD", "BAD"),
    RealRow(R::View_7_EditYMheHigh, "View_7::EditYMheHigh", &RealAt<&CTarvoDoc::ymheHI>, X::Output, K::Real,
            "MHEhigh ", T::OutputName, U::NotBelowPartner, "ymheHI[", &RealAt<&CTarvoDoc::ymheLO>),
    RealRow(R::View_7_EditYMheLow, "View_7::EditYMheLow", &RealAt<&CTarvoDoc::ymheLO>, X::Output, K::Real,
            "MHElow ", T::OutputName, U::NotAbovePartner, "ymheLO[", &RealAt<&CTarvoDoc::ymheHI>),
    RealRow(R::View_7_EditP1, "View_7::EditP1", &RealAt<&CTarvoDoc::m_P1>, X::Output, K::Real, "MHE P1 ",
            T::OutputName, U::NotNegative, "m_P1["),
    RealRow(R::View_7_EditP2, "View_7::EditP2", &RealAt<&CTarvoDoc::m_P2>, X::Output, K::Real, "MHE P2 ",
            T::OutputName, U::NotNegative, "m_P2["),
    RealRow(R::View_7_EditQ1, "View_7::EditQ1", &RealAt<&CTarvoDoc::m_Q1>, X::Output, K::Real, "MHE Q1 ",
            T::OutputName, U::NotNegative, "m_Q1["),
    RealRow(R::View_7_EditQ2, "View_7::EditQ2", &RealAt<&CTarvoDoc::m_Q2>, X::Output, K::Real, "MHE Q2 ",
            T::OutputName, U::NotNegative, "m_Q2["),
    RealRow(R::View_7_EditR1, "View_7::EditR1", &RealAt<&CTarvoDoc::m_R1>, X::Output, K::Real, "MHE R1 ",
            T::OutputName, U::NotNegative, "m_R1["),
    StateRow(R::View_7_EditYOff, "View_7::EditYOff", &FlagAt<&CTarvoDoc::yOff>, X::Output, "Y_isOFF ",
             T::OutputName, "yOff[", "ON", "OFF"),
    TypeRow(R::View_7_EditYControlType, "View_7::EditYControlType"),
    RealRow(R::View_7_EditE, "View_7::EditE", &RealAt<&CTarvoDoc::m_E>, X::Output, K::Real, "Y_Cm_E ",
            T::OutputName, U::NotNegative, "m_E["),
    StateRow(R::View_7_EditUBad, "View_7::EditUBad", &FlagAt<&CTarvoDoc::uBad>, X::Input, "U_isBAD ",
             T::InputName, "uBad[", "GOOD", "BAD"),
    StateRow(R::View_7_EditUDV, "View_7::EditUDV", &FlagAt<&CTarvoDoc::uDV>, X::Input, "U_isDV ", T::InputName,
             "uDV[", "MV", "DV"),
    RealRow(R::View_7_EditUTrajectory, "View_7::EditUTrajectory", &RealAt<&CTarvoDoc::usTraj>, X::Input,
            K::Real, "UsTraj ", T::InputName, U::Clamp8To360, "usTraj["),
    RealRow(R::View_7_EditUIrvTarget, "View_7::EditUIrvTarget", &RealAt<&CTarvoDoc::usIrv>, X::Input, K::Real,
            "UsIrv ", T::InputName, U::None, "usIrv["),
    RealRow(R::View_7_EditF, "View_7::EditF", &RealAt<&CTarvoDoc::m_F>, X::Input, K::Real, "U_Cm_F ",
            T::InputName, U::NotNegative, "m_F["),
    StateRow(R::View_7_EditUIrvSelect, "View_7::EditUIrvSelect", &FlagAt<&CTarvoDoc::uIrvSel>, X::Input,
             "U_IrvSel ", T::InputName, "uIrvSel[", "OFF", "ON"),
    RealRow(R::View_7_EditG, "View_7::EditG", &RealAt<&CTarvoDoc::m_G>, X::Input, K::Real, "U_Cm_G ",
            T::InputName, U::NotNegative, "m_G["),
    RealRow(R::View_7_EditUFilter, "View_7::EditUFilter", &RealAt<&CTarvoDoc::rs>, X::Input, K::Real,
            "Ufilter ", T::InputName, U::ZeroToOne, "rs["),
    RealRow(R::View_7_EditEpsMHE, "View_7::EditEpsMHE", &RealAt<&CTarvoDoc::epsMHE>, X::Tolerance,
            K::RealExponent, "epsMHE ", T::IndexText, U::NotNegative, "epsMHE["),
    RealRow(R::View_7_EditEpsMPC, "View_7::EditEpsMPC", &RealAt<&CTarvoDoc::epsMPC>, X::Tolerance,
            K::RealExponent, "epsMPC ", T::IndexText, U::NotNegative, "epsMPC["),
    RealRow(R::View_7_EditJacEpsMHE, "View_7::EditJacEpsMHE", &RealScalar<&CTarvoDoc::jac_epsMHE>, X::None,
            K::RealExponent, "jac_epsMHE", T::None, U::NotNegative, "jac_epsMHE changed from "),
    RealRow(R::View_7_EditJacEpsMPC, "View_7::EditJacEpsMPC", &RealScalar<&CTarvoDoc::jac_epsMPC>, X::None,
            K::RealExponent, "jac_epsMPC", T::None, U::NotNegative, "jac_epsMPC changed from "),
    RealRow(R::View_7_EditUSetpoint, "View_7::EditUSetpoint", &RealAt<&CTarvoDoc::us>, X::Input, K::Real,
            "UtoPlant ", T::InputName, U::None, "us["),
};

// Only the count is checked at compile time; that each row sits at its enumerator's position is
// checked by the assert in EditRowFor.
static_assert(std::size(kRows) == kNumEditRoutines, "one row per edit routine");

}  // namespace

const EditRow& EditRowFor(EditRoutine routine)
{
    // The enumerator's value is the table position: View_3_EditYName is 0 and View_7_EditUSetpoint
    // is 41.
    const auto position = static_cast<std::size_t>(routine);
    // The assert is active only without NDEBUG; it catches a row that was added or moved out of
    // enumerator order.
    assert(position < std::size(kRows) && kRows[position].routine == routine);
    return kRows[position];
}

// RunEditRoutine accepts 0 up to this count minus 1, so an output row takes 0 to NY-1.
int IndexCount(EditIndex index)
{
    switch (index) {
    case EditIndex::Output:
        return CTarvoDoc::NY;
    case EditIndex::Input:
        return CTarvoDoc::NU;
    case EditIndex::Tolerance:
        // Tolerance rows take their range from the extent of the epsMHE array.
        return static_cast<int>(std::extent_v<decltype(CTarvoDoc::epsMHE)>);
    case EditIndex::None:
        return 1;
    }
    // Reached only for a value outside the listed enumerators; a count of 0 then puts every index
    // out of range.
    return 0;
}

std::optional<double> ApplyRealRule(EditRule rule, double value, double partner)
{
    constexpr double kTrajectoryMin = 8;    // samples
    constexpr double kTrajectoryMax = 360;  // samples
    switch (rule) {
    case EditRule::None:
    // OneToFour on a real passes through unchanged; only ApplyIntegerRule enforces it.
    case EditRule::OneToFour:
        return value;
    case EditRule::NotBelowPartner:
        // Equal values pass: a high of 10 against a low of 10 is stored, while a high of 9.9 is
        // refused.
        if (partner > value)
            return std::nullopt;
        return value;
    case EditRule::NotAbovePartner:
        // This mirrors the case above: a low of 10 against a high of 10 is stored, while 10.1 is
        // refused.
        if (partner < value)
            return std::nullopt;
        return value;
    case EditRule::NotNegative:
        if (value < 0)
            return std::nullopt;
        return value;
    // Both ends are inclusive: 0 and 1 are stored, while 1.01 and -0.01 are refused.
    case EditRule::ZeroToOne:
        if (value < 0 || value > 1)
            return std::nullopt;
        return value;
    case EditRule::Clamp8To360:
        // This rule clamps rather than refuses: 4 is stored as 8, 400 as 360, and 100 stays
        // unchanged.
        if (value < kTrajectoryMin)
            return kTrajectoryMin;
        if (value > kTrajectoryMax)
            return kTrajectoryMax;
        return value;
    }
    // This is the fallback for a value outside the listed rules: it is stored unchanged.
    return value;
}

std::optional<uint32_t> ApplyIntegerRule(EditRule rule, uint32_t value)
{
    constexpr uint32_t kTypeMin = 1;  // setpoint
    constexpr uint32_t kTypeMax = 4;  // both limits
    // Any other rule passes the value through; under OneToFour, 0 and 5 are refused and 3 is kept.
    if (rule == EditRule::OneToFour && (value < kTypeMin || value > kTypeMax))
        return std::nullopt;
    return value;
}

}  // namespace console
