/*
 * Tests CArchive against a real temporary file. Store runs a storing archive through a CFile and
 * returns the bytes the file then holds. Load writes given bytes to the file and hands a loading
 * archive to the check. Each test names byte layouts, round trips or read failures.
 */
#include "CArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace {

using tarvo::ArchiveReadError;
using tarvo::CArchive;
using tarvo::CFile;
using Bytes = std::vector<uint8_t>;

class ArchiveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/tarvo-archive-XXXXXX";
        // mkstemp creates the file with a unique name; only the name is kept, and TearDown removes
        // it.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    template <class Fn>
    Bytes Store(Fn fn)
    {
        CFile file;
        EXPECT_TRUE(file.Open(path_, CFile::Mode::CreateWrite));
        {
            // The archive lives in an inner scope, so it is closed and destroyed before its CFile
            // is closed and read back.
            CArchive ar(file, CArchive::Mode::Store);
            fn(ar);
            EXPECT_TRUE(ar.Close());
        }
        EXPECT_TRUE(file.Close());
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    template <class Fn>
    void Load(const Bytes& bytes, Fn fn)
    {
        {
            // The inner block closes the stream, so the bytes are on the file before CFile opens
            // it.
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        CFile file;
        ASSERT_TRUE(file.Open(path_, CFile::Mode::Read));
        CArchive ar(file, CArchive::Mode::Load);
        fn(ar);
    }

    std::string path_;
};

TEST_F(ArchiveFile, NumbersAreLittleEndian)
{
    const Bytes bytes = Store([](CArchive& ar) { ar << 1.0 << int32_t{-2} << uint16_t{0x1234}; });
    // 1.0 as an IEEE double is 3FF0000000000000, stored low byte first; -2 is FE FF FF FF; 0x1234
    // is 34 12.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12}));
}

// The rows show a one-byte length up to 254, then FF and a word up to 0xFFFD, then FF FFFF and a
// dword.
struct LengthForm {
    const char* name;
    size_t units;
    Bytes prefix;  // after the FF FE FF tag
};

class StringLength : public ArchiveFile, public ::testing::WithParamInterface<LengthForm> {};

TEST_P(StringLength, WritesItsLengthFormAndRoundTrips)
{
    const auto& form = GetParam();
    std::u16string text(form.units, u'\0');
    for (size_t k = 0; k < text.size(); ++k)
        text[k] = static_cast<char16_t>(0x41 + k % 50 + (k % 7 == 0 ? 0xD7A0 : 0));  // some surrogates
    const Bytes bytes = Store([&](CArchive& ar) { ar << text; });
    // Three tag bytes, the length prefix, and two bytes for each UTF-16 unit.
    ASSERT_EQ(bytes.size(), 3 + form.prefix.size() + 2 * form.units);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0xFF, 0xFE, 0xFF}));
    EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 3 + static_cast<long>(form.prefix.size())), form.prefix);
    Load(bytes, [&](CArchive& ar) {
        // Starting from "stale" shows that loading replaces the string rather than appending; the
        // Empty row must come back empty.
        std::u16string back = u"stale";
        ar >> back;
        EXPECT_EQ(back, text);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StringLength,
    ::testing::Values(LengthForm{"Empty", 0, {0x00}}, LengthForm{"Byte254", 254, {0xFE}},
                      LengthForm{"Word255", 255, {0xFF, 0xFF, 0x00}},
                      LengthForm{"Word65533", 65533, {0xFF, 0xFD, 0xFF}},
                      LengthForm{"Dword65534", 65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                      LengthForm{"Dword65535", 65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ArchiveFile, SpecialDoublesKeepTheirBits)
{
    // Negative zero, infinity, a NaN with a payload and the smallest denormal are the values where
    // == would hide a lost bit.
    const double values[] = {-0.0, std::numeric_limits<double>::infinity(), std::nan("0x5a5a"),
                             std::numeric_limits<double>::denorm_min()};
    const Bytes bytes = Store([&](CArchive& ar) {
        for (double v : values)
            ar << v;
    });
    Load(bytes, [&](CArchive& ar) {
        for (double v : values) {
            // Starting at 1 makes a load that left back untouched fail the memcmp.
            double back = 1;
            ar >> back;
            EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
        }
    });
}

TEST_F(ArchiveFile, SingleByteStringsAreWindows1252)
{
    // With no FF FE FF tag the first byte, 4, is the length of a single-byte string. 0x80 and 0x9F
    // fall in the table's range, and 0xFF maps to U+00FF.
    Load({0x04, 'a', 0x80, 0x9F, 0xFF}, [](CArchive& ar) {
        std::u16string s;
        ar >> s;
        EXPECT_EQ(s, u"a\u20AC\u0178\u00FF");
    });
}

struct ShortInput {
    const char* name;
    Bytes bytes;
};

class ShortRead : public ArchiveFile, public ::testing::WithParamInterface<ShortInput> {};

// Every shortfall is the same read error; no stated length is believed
// beyond the bytes the file holds.
TEST_P(ShortRead, FailsWithTheReadError)
{
    Load(GetParam().bytes, [](CArchive& ar) {
        std::u16string s;
        EXPECT_THROW(ar >> s, ArchiveReadError);
    });
}

// HalfWord cuts the tag; UnitsShort states 2 units but holds 3 bytes; the Huge rows state lengths
// far past the two or one byte that follow; SingleByteShort states 5 and holds 2.
INSTANTIATE_TEST_SUITE_P(
    Strings, ShortRead,
    ::testing::Values(ShortInput{"Empty", {}}, ShortInput{"TagOnly", {0xFF, 0xFE, 0xFF}},
                      ShortInput{"HalfWord", {0xFF, 0xFE}},
                      ShortInput{"UnitsShort", {0xFF, 0xFE, 0xFF, 0x02, 'a', 0, 'b'}},
                      ShortInput{"Huge32", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}},
                      ShortInput{"Huge64", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                      ShortInput{"SingleByteShort", {0x05, 'a', 'b'}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ArchiveFile, ShortNumbersFail)
{
    // Three bytes where a double needs eight, and one where a word needs two.
    Load({1, 2, 3}, [](CArchive& ar) {
        double d;
        EXPECT_THROW(ar >> d, ArchiveReadError);
    });
    Load({1}, [](CArchive& ar) {
        uint16_t w;
        EXPECT_THROW(ar >> w, ArchiveReadError);
    });
}

TEST(ArchiveWrite, FailureIsReportedByClose)
{
    CFile file;
    // Every write to /dev/full fails with ENOSPC. The store itself does not throw; the failure
    // shows only in Close's result.
    ASSERT_TRUE(file.Open("/dev/full", CFile::Mode::CreateWrite));
    CArchive ar(file, CArchive::Mode::Store);
    ar << 1.0;
    EXPECT_FALSE(ar.Close());
}

}  // namespace
