/*
 * Builds the plant link's block-name suffix from the host name and the machine-id, unless an
 * environment variable gives one. Each text is split into UTF-8 characters and reversed, and a
 * fixed window is taken from it. The host name is first cut to 106 characters. The machine-id is
 * trimmed, checked for 32 hex digits and reshaped into a braced upper-case GUID, with the all-zero
 * GUID as the last resort.
 */
#include "PlantLinkName.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The computer name is fetched into a buffer of 107 wide characters, so at
// most 106 characters and the terminator.
constexpr std::size_t kComputerNameChars = 106;
// These are windows into the reversed texts, counted from the end: characters 2 to 4 of the name
// and 5 to 11 of the GUID.
constexpr std::size_t kNameFrom = 2, kNameCount = 3;
constexpr std::size_t kGuidFrom = 5, kGuidCount = 7;
constexpr const char kZeroGuid[] = "{00000000-0000-0000-0000-000000000000}";

// Splits UTF-8 text into characters (a lead byte and its continuation bytes).
// Stray continuation bytes stand alone.
std::vector<std::string> Characters(const std::string& text)
{
    std::vector<std::string> chars;
    for (const char c : text) {
        // A continuation byte joins the previous character only when that character began with a
        // multi-byte lead byte. After an ASCII byte or another stray continuation byte, it starts
        // a character of its own.
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (continuation && !chars.empty() && (static_cast<unsigned char>(chars.back()[0]) & 0x80) != 0 &&
            (static_cast<unsigned char>(chars.back()[0]) & 0xC0) != 0x80)
            chars.back() += c;
        else
            chars.emplace_back(1, c);
    }
    return chars;
}

// Reverses the characters and keeps up to `count` of them from index `from`.
std::string ReversedPiece(std::vector<std::string> chars, std::size_t from, std::size_t count)
{
    std::string piece;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t index = from + k;
        if (index >= chars.size())
            break;
        // Index 0 is the last character: for "ABCDEFG" with from 2, indices 2, 3 and 4 give E, D
        // and C.
        piece += chars[chars.size() - 1 - index];
    }
    return piece;
}

std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // A machine-id is 33 bytes; read a little more to see a malformed file.
    std::string text(64, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so a short file keeps only its own bytes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string PlantLinkSuffix(const std::string& computerName, const std::string& guidText)
{
    std::vector<std::string> name = Characters(computerName);
    if (name.size() > kComputerNameChars)
        name.resize(kComputerNameChars);
    return ReversedPiece(std::move(name), kNameFrom, kNameCount) +
           ReversedPiece(Characters(guidText), kGuidFrom, kGuidCount);
}

std::string ComputerName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the zeroed buffer stays terminated even when the name is truncated.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::vector<std::string> chars = Characters(buffer);
    if (chars.size() > kComputerNameChars)
        chars.resize(kComputerNameChars);
    std::string name;
    for (const std::string& c : chars)
        name += c;
    return name;
}

std::string GuidFromMachineId(const std::string& fileText)
{
    std::size_t begin = 0, end = fileText.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(fileText[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(fileText[end - 1])))
        --end;
    // Exactly 32 characters must remain after trimming; anything longer or shorter gives an empty
    // result.
    if (end - begin != 32)
        return {};
    std::string guid = "{";
    for (std::size_t k = 0; k < 32; ++k) {
        const unsigned char c = static_cast<unsigned char>(fileText[begin + k]);
        if (!std::isxdigit(c))
            return {};
        // Dashes before hex digits 8, 12, 16 and 20 give the 8-4-4-4-12 grouping.
        if (k == 8 || k == 12 || k == 16 || k == 20)
            guid += '-';
        guid += static_cast<char>(std::toupper(c));
    }
    return guid + "}";
}

std::string MachineGuid()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::string guid = GuidFromMachineId(ReadWholeFile(path));
        if (!guid.empty())
            return guid;
    }
    // When neither file holds a valid id, the GUID part of the suffix comes from the all-zero
    // text.
    return kZeroGuid;
}

std::string PlantLinkSuffix()
{
    // An empty value counts as unset, and the machine's suffix is computed afresh.
    const char* chosen = std::getenv(kPlantSuffixVariable);
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    return PlantLinkSuffix(ComputerName(), MachineGuid());
}

PlantLinkBlockNames BlockNamesForSuffix(const std::string& suffix)
{
    return {kPlantToControlPrefix + suffix, kControlToPlantPrefix + suffix};
}

PlantLinkBlockNames BlockNames() { return BlockNamesForSuffix(PlantLinkSuffix()); }

}  // namespace platform
