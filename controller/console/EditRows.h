// The particulars of every edit routine of the "Tables" and "Varnox" pages,
// one row each: which document field it edits and over which index, how the
// value is written in the change message (and so which dialog edits it),
// the caption, the rule applied after OK and the message key.
#pragma once

#include "EditSequence.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace console {

// How the value is shown in the change message, and which dialog edits it.
enum class EditKind {
    Text,          // string, "%s";  epsInputs
    Real,          // double, "%.5f"; dblInputs
    RealExponent,  // double, "%.5E"; dblInputs
    Integer,       // uint16, "%d";  intInputs
    State,         // int32 flag, one of two words; stsInputs
};

// What is done with the dialog's value v before it is stored.
enum class EditRule {
    None,             // stored as returned
    NotBelowPartner,  // refused when partner > v
    NotAbovePartner,  // refused when partner < v
    NotNegative,      // refused when v < 0
    ZeroToOne,        // refused when v < 0 or v > 1
    Clamp8To360,      // never refused: below 8 -> 8, above 360 -> 360
    OneToFour,        // refused unless 1 <= v <= 4
};

// The row index and its range.
enum class EditIndex {
    Output,     // i 0-6
    Input,      // j 0-4
    Tolerance,  // k 0-5
    None,       // a single value; the index is ignored
};

// What follows the caption literal.
enum class CaptionTail {
    None,
    OutputName,  // the current yName[i]
    InputName,   // the current uName[j]
    IndexText,   // the index with "%d"
};

// The document field a row edits, as an accessor of the element at an index.
using TextField = std::u16string& (*)(CTarvoDoc&, int);
using RealField = double& (*)(CTarvoDoc&, int);
using IntegerField = uint16_t& (*)(CTarvoDoc&, int);
using FlagField = int32_t& (*)(CTarvoDoc&, int);
using EditField = std::variant<TextField, RealField, IntegerField, FlagField>;

struct EditRow {
    EditRoutine routine;
    const char* name;           // "View_3::EditYPlotHigh"
    EditField field;            // the edited member
    EditIndex index;
    EditKind kind;
    const char* caption;        // literal, with its own trailing blank where a tail follows
    CaptionTail captionTail;
    EditRule rule;
    RealField partner;          // the partner of the two partner rules, else null
    const char* messageKey;     // "ypltHI[" or, without an index, "jac_epsMHE changed from "
    const char* wordForZero;    // state rows: the word of a zero flag ("GOOD")
    const char* wordForNonZero; // state rows: the word of any other flag ("BAD")
};

// The row of `routine`.
const EditRow& EditRowFor(EditRoutine routine);

// Number of valid indexes of a row (1 for EditIndex::None).
int IndexCount(EditIndex index);

// The rule applied to a real: the value to store, or nothing when refused.
// Comparisons are made on the doubles as they are, so a NaN is never
// refused and never clamped.
std::optional<double> ApplyRealRule(EditRule rule, double value, double partner);

// The rule applied to an unsigned integer (OneToFour or None).
std::optional<uint32_t> ApplyIntegerRule(EditRule rule, uint32_t value);

}  // namespace console
