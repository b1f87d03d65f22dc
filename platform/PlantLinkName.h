// Names of the two shared-memory blocks through which the controller and the
// plant program meet. Both programs build them with these functions, so they
// agree on every machine without storing anything.
//
// Suffix = 3 characters of the reversed computer name from index 2, then
// 7 characters of the reversed machine GUID text from index 5. For the
// computer name ABCDEFG and the GUID {ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB}
// the suffix is "EDC" + "DCBAFED".
#pragma once

#include <string>

namespace platform {

inline constexpr const char kPlantToControlPrefix[] = "Global\\plantTOcontrol_7X5";
inline constexpr const char kControlToPlantPrefix[] = "Global\\controlTOplant_7X5";

// The suffix from a computer name and a GUID text. Texts are UTF-8; a
// character is one code point, so reversal never splits one. A computer name
// of two characters or fewer contributes nothing; a computer name longer than
// 106 characters is cut to its first 106.
std::string PlantLinkSuffix(const std::string& computerName, const std::string& guidText);

// The computer name (gethostname), at most 106 characters.
std::string ComputerName();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case from the 32 hex
// digits of a machine-id file's text (white space around them allowed);
// empty when the text is not exactly that.
std::string GuidFromMachineId(const std::string& fileText);

// The machine's GUID text: /etc/machine-id, else /var/lib/dbus/machine-id,
// else all zeros.
std::string MachineGuid();

// Names an explicit suffix in place of the machine's. Tests set it to a value
// of their own so that they never meet a plant that runs on the machine; a
// controller and a plant program started with the same value meet each other.
inline constexpr const char kPlantSuffixVariable[] = "TARVO_PLANT_SUFFIX";

// The suffix of the link: the value of TARVO_PLANT_SUFFIX when that is set and
// not empty, else the suffix of this machine. Built anew on every call.
std::string PlantLinkSuffix();

struct PlantLinkBlockNames {
    std::string plantToControl;  // the block the plant writes and the controller reads
    std::string controlToPlant;  // the block the controller writes and the plant reads
};

PlantLinkBlockNames BlockNamesForSuffix(const std::string& suffix);
// The block names of the link (PlantLinkSuffix()).
PlantLinkBlockNames BlockNames();

}  // namespace platform
