#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "CFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<CTarvoDoc> MakeDoc() { return std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false); }

uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double FromBits(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The parameter record as the file format lays it out, written here field by
// field from the document's values: names with the prefix FF FE FF and their
// length in UTF-16 units (under 255 here), then UTF-16LE; int32, uint16 and
// double little-endian.
class RecordBytes {
public:
    explicit RecordBytes(const CTarvoDoc& d)
    {
        for (int i = 0; i < CTarvoDoc::NY; ++i) {
            Name(d.yName[i]);
            Put(d.yBad[i]).Put(d.ypltHI[i]).Put(d.ypltLO[i]).Put(d.ymheHI[i]).Put(d.ymheLO[i]);
            Put(d.m_P1[i]).Put(d.m_P2[i]).Put(d.m_Q1[i]).Put(d.m_Q2[i]).Put(d.m_R1[i]);
            Put(d.yOff[i]).Put(d.m_type[i]);
            Put(d.ys[i]).Put(d.ysH[i]).Put(d.ysL[i]).Put(d.ysTraj[i]).Put(d.m_E[i]);
        }
        for (int j = 0; j < CTarvoDoc::NU; ++j) {
            Name(d.uName[j]);
            Put(d.uBad[j]).Put(d.upltHI[j]).Put(d.upltLO[j]).Put(d.rs[j]).Put(d.uDV[j]);
            Put(d.DumpcHI[j]).Put(d.DumpcLO[j]).Put(d.umpcHI[j]).Put(d.umpcLO[j]);
            Put(d.usTraj[j]).Put(d.usIrv[j]).Put(d.m_F[j]).Put(d.uIrvSel[j]).Put(d.m_G[j]);
        }
        for (double e : d.epsMHE)
            Put(e);
        Put(d.jac_epsMHE).Put(d.m_mheIter1).Put(d.m_mheIter2);
        for (double e : d.epsMPC)
            Put(e);
        Put(d.jac_epsMPC).Put(d.m_mpcIter1).Put(d.m_mpcIter2);
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    template <class T>
    RecordBytes& Put(T value)
    {
        uint8_t raw[sizeof value];
        std::memcpy(raw, &value, sizeof value);  // little-endian host
        m_bytes.insert(m_bytes.end(), std::begin(raw), std::end(raw));
        return *this;
    }

    void Name(const std::u16string& s)
    {
        m_bytes.insert(m_bytes.end(), {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(s.size())});
        for (char16_t unit : s)
            Put(static_cast<uint16_t>(unit));
    }

    std::vector<uint8_t> m_bytes;
};

// Offset of the first byte in which two files differ (the shorter one's size
// when it is a prefix of the other).
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    const size_t n = std::min(a.size(), b.size());
    const auto where = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
    return static_cast<size_t>(where.first - a.begin());
}

TEST(ParameterFile, DefaultsAre1868BytesWithTopDrawAtItsPlace)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    doc->SaveParameters();
    const auto bytes = folder.Read("P7X5.txt");
    ASSERT_EQ(bytes.size(), 1868u);
    const auto expected = RecordBytes(*doc).Bytes();
    EXPECT_EQ(bytes, expected) << "first difference at byte " << FirstDifference(bytes, expected);
    // Seven output blocks (names of 101 units in all, 4-byte prefixes, 122
    // bytes of fields each) come first, so the first input's name is at 1084.
    const std::vector<uint8_t> topDraw = {0xFF, 0xFE, 0xFF, 0x08, 'T', 0, 'o', 0, 'p', 0, ' ', 0,
                                          'D',  0,    'r',  0,    'a', 0, 'w', 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1084, bytes.begin() + 1104), topDraw);
    // The solver block closes the file: ..., jac_epsMPC, 50000, 5000.
    const std::vector<uint8_t> tail = {0x50, 0xC3, 0, 0, 0x88, 0x13, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), tail);
}

// Every field of the record a value of its own, so that two fields exchanged
// in the record (in the writer and reader alike, which a round trip cannot
// see) move bytes of the file.
TEST(ParameterFile, EveryFieldStandsInItsPlace)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    double real = 0.5;
    int32_t integer = 100;
    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        doc->yName[i] = u"Output " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        doc->m_type[i] = static_cast<uint16_t>(200 + i);
        for (int32_t* f : {doc->yBad, doc->yOff})
            f[i] = integer++;
        for (double* f : {doc->ypltHI, doc->ypltLO, doc->ymheHI, doc->ymheLO, doc->m_P1, doc->m_P2, doc->m_Q1,
                          doc->m_Q2, doc->m_R1, doc->ys, doc->ysH, doc->ysL, doc->ysTraj, doc->m_E})
            f[i] = real++;
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j) {
        doc->uName[j] = u"Input " + std::u16string(1, static_cast<char16_t>(u'A' + j));
        for (int32_t* f : {doc->uBad, doc->uDV, doc->uIrvSel})
            f[j] = integer++;
        for (double* f : {doc->upltHI, doc->upltLO, doc->rs, doc->DumpcHI, doc->DumpcLO, doc->umpcHI,
                          doc->umpcLO, doc->usTraj, doc->usIrv, doc->m_F, doc->m_G})
            f[j] = real++;
    }
    for (int k = 0; k < 6; ++k) {
        doc->epsMHE[k] = real++;
        doc->epsMPC[k] = real++;
    }
    doc->jac_epsMHE = real++;
    doc->jac_epsMPC = real++;
    for (int32_t* f : {&doc->m_mheIter1, &doc->m_mheIter2, &doc->m_mpcIter1, &doc->m_mpcIter2})
        *f = integer++;

    doc->SaveParameters();
    const auto bytes = folder.Read("P7X5.txt");
    const auto expected = RecordBytes(*doc).Bytes();
    EXPECT_EQ(bytes, expected) << "first difference at byte " << FirstDifference(bytes, expected);
}

// Values that a careless codec loses: NaN payloads, the sign of zero,
// infinities, denormals, extreme integers, characters beyond the BMP.
TEST(ParameterFile, SaveAndLoadRestoreEveryFieldBitForBit)
{
    TempDataFolder folder;
    const double specials[] = {FromBits(0x7FF8DEADBEEF0001ull), -0.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(), 1e308, -3.25};
    {
        auto doc = MakeDoc();
        int n = 0;
        auto next = [&] { return specials[n++ % std::size(specials)]; };
        for (int i = 0; i < CTarvoDoc::NY; ++i) {
            doc->yName[i] = i == 0 ? std::u16string() : u"y\u00E9\U0001F600" + std::u16string(static_cast<size_t>(i), u'#');
            doc->yBad[i] = i - 3;
            doc->yOff[i] = std::numeric_limits<int32_t>::min() + i;
            doc->m_type[i] = static_cast<uint16_t>(65535 - i);
            for (double* f : {doc->ypltHI, doc->ypltLO, doc->ymheHI, doc->ymheLO, doc->m_P1, doc->m_P2,
                              doc->m_Q1, doc->m_Q2, doc->m_R1, doc->ys, doc->ysH, doc->ysL, doc->ysTraj, doc->m_E})
                f[i] = next();
        }
        for (int j = 0; j < CTarvoDoc::NU; ++j) {
            doc->uName[j] = std::u16string(static_cast<size_t>(j) * 100, u'\xD800');  // lone surrogates too
            doc->uBad[j] = j + 7;
            doc->uDV[j] = -j;
            doc->uIrvSel[j] = std::numeric_limits<int32_t>::max() - j;
            for (double* f : {doc->upltHI, doc->upltLO, doc->rs, doc->DumpcHI, doc->DumpcLO, doc->umpcHI,
                              doc->umpcLO, doc->usTraj, doc->usIrv, doc->m_F, doc->m_G})
                f[j] = next();
        }
        for (int k = 0; k < 6; ++k) {
            doc->epsMHE[k] = next();
            doc->epsMPC[k] = next();
        }
        doc->jac_epsMHE = next();
        doc->jac_epsMPC = next();
        doc->m_mheIter1 = -1;
        doc->m_mheIter2 = 2;
        doc->m_mpcIter1 = 3;
        doc->m_mpcIter2 = std::numeric_limits<int32_t>::min();
    }  // the destructor saves
    const auto first = folder.Read("P7X5.txt");
    {
        auto doc = MakeDoc();
        EXPECT_EQ(Bits(doc->ypltHI[0]), 0x7FF8DEADBEEF0001ull);
        EXPECT_EQ(Bits(doc->ypltLO[0]), Bits(-0.0));
        EXPECT_EQ(doc->yName[0], u"");
        EXPECT_EQ(doc->yName[2], u"y\u00E9\U0001F600##");
        EXPECT_EQ(doc->uName[4], std::u16string(400, u'\xD800'));
        EXPECT_EQ(doc->m_type[6], 65529);
        EXPECT_EQ(doc->m_mpcIter2, std::numeric_limits<int32_t>::min());
    }
    EXPECT_EQ(folder.Read("P7X5.txt"), first);
}

TEST(ParameterFile, UsIsNeverStored)
{
    TempDataFolder folder;
    {
        auto doc = MakeDoc();
        doc->us[0] = 0.25;
    }
    auto doc = MakeDoc();
    EXPECT_EQ(doc->us[0], 0.0);
}

// The record is read whole and what follows it is left unread: a file with a
// second record behind the first loads the first, fields of either end
// included, and the next save writes the first record alone.
TEST(ParameterFile, BytesAfterTheRecordAreIgnored)
{
    TempDataFolder folder;
    std::vector<uint8_t> first, second;
    {
        auto doc = MakeDoc();
        doc->yName[0] = u"First";
        doc->m_mpcIter2 = 1234;
        doc->SaveParameters();
        first = folder.Read("P7X5.txt");
        doc->yName[0] = u"Second";
        doc->m_mpcIter2 = 5678;
        doc->SaveParameters();
        second = folder.Read("P7X5.txt");
    }
    auto bytes = first;
    bytes.insert(bytes.end(), second.begin(), second.end());
    folder.Write("P7X5.txt", bytes);
    {
        auto doc = MakeDoc();
        EXPECT_EQ(NewestMessageText(*doc, 2), "Read from " + folder.File("P7X5.txt"));  // under start, no plant
        EXPECT_EQ(doc->yName[0], u"First");
        EXPECT_EQ(doc->m_mpcIter2, 1234);
        doc->SaveParameters();
    }
    EXPECT_EQ(folder.Read("P7X5.txt"), first);
}

// An absurd stated length must fail as a short file, without trying to
// allocate what it claims (the sanitizer would abort on a huge allocation).
TEST(ParameterFile, AbsurdStringLengthsFailWithoutHugeAllocation)
{
    TempDataFolder folder;
    MakeDoc()->SaveParameters();
    const auto valid = folder.Read("P7X5.txt");
    const std::vector<std::vector<uint8_t>> prefixes = {
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},              // 32-bit length
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},                              // 64-bit length
        {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40},                                  // single-byte, 1 GiB
    };
    for (const auto& prefix : prefixes) {
        auto bytes = prefix;
        bytes.insert(bytes.end(), valid.begin() + 17, valid.end());  // the rest of the file, less name 0
        folder.Write("P7X5.txt", bytes);
        EXPECT_THROW(MakeDoc(), DocumentReadError);
    }
}

TEST(ParameterFile, SingleByteNamesAreReadAsWindows1252)
{
    TempDataFolder folder;
    MakeDoc()->SaveParameters();
    auto bytes = folder.Read("P7X5.txt");
    // Replace name 0 ("Top End Point", 4 + 26 bytes) with the 3 single bytes "\x80x\xE9".
    std::vector<uint8_t> out(bytes.begin() + 26, bytes.end());
    const uint8_t name[] = {0x03, 0x80, 'x', 0xE9};
    std::copy(std::begin(name), std::end(name), out.begin());
    folder.Write("P7X5.txt", out);
    auto doc = MakeDoc();
    EXPECT_EQ(doc->yName[0], u"\u20ACx\u00E9");
    EXPECT_EQ(doc->yName[1], u"Side End Point");
}

TEST(ParameterFile, UnwritableFileIsReportedOncePerStreak)
{
    TempDataFolder folder;
    auto doc = MakeDoc();
    const std::string expected = "Cannot write " + folder.File("P7X5.txt");
    auto reports = [&] {
        int n = 0;
        for (const auto& text : MessageTexts(*doc))
            n += text.rfind(expected, 0) == 0;
        return n;
    };
    folder.MakeFolder("P7X5.txt");  // a folder in the file's place cannot be opened for writing
    doc->SaveParameters();
    doc->SaveParameters();
    EXPECT_EQ(reports(), 1);
    folder.RemoveFolder("P7X5.txt");
    doc->SaveParameters();
    EXPECT_EQ(folder.Read("P7X5.txt").size(), 1868u);
    folder.RemoveFolder("P7X5.txt");
    folder.MakeFolder("P7X5.txt");
    doc->SaveParameters();
    EXPECT_EQ(reports(), 2);
    folder.RemoveFolder("P7X5.txt");
}

struct SaveFault {
    const char* name;
    bool inPlace;  // a folder not ours on the temporary's name: the bytes go into the file
    bool longerName;  // the failing save makes the file longer (1868 -> 4244 bytes)
    unsigned long fileSizeLimit;             // 0: none
    std::optional<tarvo::ReplaceStep> step;  // a step that fails with `error`
    int error;
    const char* cause;
};

void PrintTo(const SaveFault& c, std::ostream* os) { *os << c.name; }

class ParameterSaveFault : public ::testing::TestWithParam<SaveFault> {
protected:
    void TearDown() override { tarvo::SetReplaceFaultHook(nullptr); }

    static void Route(const SaveFault& c, const TempDataFolder& folder)
    {
        if (c.inPlace)
            folder.MakeFolder(".P7X5.txt.tmp");
    }
    // The data folder's names when the saves are over.
    static std::vector<std::string> NamesAfter(const SaveFault& c)
    {
        std::vector<std::string> names = {"MHE", "MPC", "P7X5.txt", "PLT"};
        if (c.inPlace)
            names.insert(names.begin(), ".P7X5.txt.tmp");
        return names;
    }
    // Makes this case's fault happen to the document's next saves until
    // `limit` goes (a file size limit) or the hook is cleared.
    static void Inject(const SaveFault& c, CTarvoDoc& doc, std::optional<FileSizeLimit>& limit)
    {
        if (c.longerName)
            doc.yName[0] = std::u16string(1200, u'x');
        if (c.step)
            tarvo::SetReplaceFaultHook([c](const std::string&, tarvo::ReplaceStep at) {
                return at == *c.step ? c.error : 0;
            });
        if (c.fileSizeLimit > 0)
            limit.emplace(c.fileSizeLimit);
    }
};

// A save that fails half-way (the disk fills up, the flush fails) keeps the
// previous parameter file whole, through the temporary or in place, and
// leaves nothing beside it: the failure is logged once, and the next start
// reads the previous tunings.
TEST_P(ParameterSaveFault, KeepsThePreviousFileAndTheNextStartWorks)
{
    const SaveFault& c = GetParam();
    TempDataFolder folder;
    Route(c, folder);
    auto doc = MakeDoc();
    doc->ys[2] = 1.25;
    doc->SaveParameters();
    const auto saved = folder.Read("P7X5.txt");
    ASSERT_EQ(saved.size(), 1868u);

    doc->ys[2] = 9.5;
    {
        std::optional<FileSizeLimit> limit;
        Inject(c, *doc, limit);
        doc->SaveParameters();
        doc->SaveParameters();
        EXPECT_EQ(folder.Read("P7X5.txt"), saved);
        // Saves once more on the way out; the log goes with the program, so
        // the failure is told on stderr too, with the path and the cause.
        testing::internal::CaptureStderr();
        doc.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Cannot write " + folder.File("P7X5.txt") + ": " + c.cause), std::string::npos) << said;
        tarvo::SetReplaceFaultHook(nullptr);
    }
    EXPECT_EQ(folder.Read("P7X5.txt"), saved);
    EXPECT_EQ(folder.Names(), NamesAfter(c));

    doc = MakeDoc();
    EXPECT_EQ(doc->ys[2], 1.25);
    EXPECT_EQ(NewestMessageText(*doc, 2), "Read from " + folder.File("P7X5.txt"));  // under start, no plant
    doc->SaveParameters();
    EXPECT_EQ(folder.Names(), NamesAfter(c));
}

// The log of a document whose saves fail: one message for the streak; a
// file the saves would have made is not there.
TEST_P(ParameterSaveFault, IsLoggedOncePerStreak)
{
    const SaveFault& c = GetParam();
    TempDataFolder folder;
    Route(c, folder);
    auto doc = MakeDoc();
    std::optional<FileSizeLimit> limit;
    Inject(c, *doc, limit);
    doc->SaveParameters();
    doc->SaveParameters();
    const std::string expected = "Cannot write " + folder.File("P7X5.txt") + ": " + c.cause;
    const auto texts = MessageTexts(*doc);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), expected), 1) << texts[0];
    std::vector<std::string> names = NamesAfter(c);
    names.erase(std::find(names.begin(), names.end(), "P7X5.txt"));
    EXPECT_EQ(folder.Names(), names);
}

using tarvo::ReplaceStep;
constexpr const char* kTooLarge = "File too large";
constexpr const char* kIoError = "Input/output error";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterSaveFault,
    ::testing::Values(SaveFault{"DiskFullHalfWay", false, false, 1000, std::nullopt, 0, kTooLarge},
                      SaveFault{"FlushFails", false, false, 0, ReplaceStep::Sync, EIO, kIoError},
                      SaveFault{"RenameFails", false, false, 0, ReplaceStep::Rename, EIO, kIoError},
                      SaveFault{"InPlaceDiskFullHalfWay", true, false, 1000, std::nullopt, 0, kTooLarge},
                      SaveFault{"InPlaceLongerFileBeyondTheSizeLimit", true, true, 4096, std::nullopt, 0, kTooLarge},
                      SaveFault{"InPlaceLongerFileFindsNoRoom", true, true, 0, ReplaceStep::Reserve, ENOSPC,
                                "No space left on device"},
                      SaveFault{"InPlaceWriteFails", true, false, 0, ReplaceStep::Write, EIO, kIoError},
                      SaveFault{"InPlaceFlushFails", true, false, 0, ReplaceStep::Sync, EIO, kIoError}),
    [](const ::testing::TestParamInfo<SaveFault>& row) { return std::string(row.param.name); });

}  // namespace
