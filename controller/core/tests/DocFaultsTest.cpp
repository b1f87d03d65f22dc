// The document's parameter file under faults that the system alone cannot
// be made to give: a failed allocation in the closing save, a device that
// fails after a short write, a file that is there but cannot be read.
#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "FaultShims.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tarvo::testing::MendAll;

std::unique_ptr<CTarvoDoc> MakeDoc() { return std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false); }

bool Logged(const CTarvoDoc& doc, const std::string& text)
{
    for (const auto& line : MessageTexts(doc))
        if (line == text)
            return true;
    return false;
}

// A parameter file whose values differ from the defaults: ypltHI[0] = 42.
std::vector<uint8_t> PutTunedFile(const TempDataFolder& folder)
{
    auto doc = MakeDoc();
    doc->ypltHI[0] = 42;
    doc->SaveParameters();
    return folder.Read("P7X5.txt");
}

class DocFaults : public ::testing::Test {
protected:
    void TearDown() override { MendAll(); }
};

// The closing save with any one allocation failing: the program goes on to
// its end (no exception leaves the destructor), the old file stays whole,
// nothing is left beside it, and stderr says the save failed for want of
// memory; a run whose failure did not come saves this run's values.
enum class Route { Temporary, InPlace };

void PrintTo(Route r, std::ostream* os) { *os << (r == Route::Temporary ? "Temporary" : "InPlace"); }

class ClosingSave : public DocFaults, public ::testing::WithParamInterface<Route> {};

TEST_P(ClosingSave, FailedAllocationKeepsTheOldFileAndSaysSo)
{
    TempDataFolder folder;
    const auto old = PutTunedFile(folder);
    if (GetParam() == Route::InPlace)
        std::filesystem::create_hard_link(folder.File("P7X5.txt"), folder.File("P7X5.bak"));
    const auto names = folder.Names();
    const long failures = tarvo::testing::ForEachAllocation([&](long n) {
        auto doc = MakeDoc();
        doc->ypltHI[0] = 7;
        testing::internal::CaptureStderr();
        tarvo::testing::FailAllocation(n);
        doc.reset();
        tarvo::testing::FailAllocation(0);
        const std::string said = testing::internal::GetCapturedStderr();
        const auto now = folder.Read("P7X5.txt");
        if (tarvo::testing::AllocationFailed()) {
            EXPECT_EQ(now, old) << "allocation " << n;
            EXPECT_NE(said.find(": Cannot write " + folder.File("P7X5.txt") +
                                ": Cannot allocate memory; the parameters of this run are not saved\n"),
                      std::string::npos)
                << "allocation " << n << ": " << said;
        } else {
            EXPECT_NE(now, old);
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(folder.Names(), names) << "allocation " << n;
    });
    EXPECT_GT(failures, 2);
    RecordProperty("failed_allocations", static_cast<int>(failures));
    EXPECT_EQ(MakeDoc()->ypltHI[0], 7);  // the last run saved
}

INSTANTIATE_TEST_SUITE_P(Routes, ClosingSave, ::testing::Values(Route::Temporary, Route::InPlace),
                         [](const ::testing::TestParamInfo<Route>& row) {
                             return row.param == Route::Temporary ? "Temporary" : "InPlace";
                         });

// A save in place on a device that fails every call after a short write
// cannot put the old bytes back: the log (every time) and, at close, stderr
// say that the file may be damaged and why, not that it was kept.
TEST_F(DocFaults, SaveThatCannotPutTheOldContentBackSaysTheFileMayBeDamaged)
{
    TempDataFolder folder;
    PutTunedFile(folder);
    std::filesystem::create_hard_link(folder.File("P7X5.txt"), folder.File("P7X5.bak"));
    const std::string path = folder.File("P7X5.txt");
    const std::string expected = "Cannot write " + path +
                                 ": Input/output error; the file may be damaged: its old content could not be put "
                                 "back (Input/output error)";
    auto doc = MakeDoc();
    doc->yName[0] = std::u16string(1200, u'x');  // the new content is longer than the old
    for (int k = 0; k < 2; ++k) {
        tarvo::testing::BreakDevice(path, 700, -1);
        doc->SaveParameters();
        MendAll();
        EXPECT_EQ(NewestMessageText(*doc), expected) << k;
    }
    tarvo::testing::BreakDevice(path, 700, -1);
    testing::internal::CaptureStderr();
    doc.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    MendAll();
    EXPECT_NE(said.find(": " + expected + "\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("not saved"), std::string::npos) << said;
}

// A parameter file that is there but cannot be read (no right to read it,
// an I/O error while opening or reading it) is not taken as missing: the
// start says so in the log and on stderr, with the cause, and runs with the
// defaults; the close leaves the file as it is, unless an edit was saved.
// A missing file gives the defaults without a word, and the close writes it.
struct UnreadCase {
    const char* name;
    bool missing;
    int openError;    // opening it for reading fails so
    long goodBytes;   // reads fail after so many bytes (-1: never)
    int readError;
    const char* cause;
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

class UnreadParameterFile : public DocFaults, public ::testing::WithParamInterface<UnreadCase> {
protected:
    // Starts a document on the case's file; what the start said on stderr.
    std::string Start(const TempDataFolder& folder, std::unique_ptr<CTarvoDoc>& doc)
    {
        const UnreadCase& c = GetParam();
        if (!c.missing)
            tarvo::testing::BreakReads(folder.File("P7X5.txt"), c.openError, c.goodBytes, c.readError);
        testing::internal::CaptureStderr();
        doc = MakeDoc();
        MendAll();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_P(UnreadParameterFile, IsToldAndKeptUnlessAnEditIsSaved)
{
    const UnreadCase& c = GetParam();
    TempDataFolder folder;
    std::vector<uint8_t> old;
    if (!c.missing)
        old = PutTunedFile(folder);
    const std::string told = "Cannot read " + folder.File("P7X5.txt") + ": " + c.cause +
                             "; the defaults are in use, and the file is left as it is unless an edit is made";

    std::unique_ptr<CTarvoDoc> doc;
    std::string said = Start(folder, doc);
    EXPECT_EQ(doc->ypltHI[0], 0.5);  // the defaults
    EXPECT_TRUE(doc->yName[0] == u"Top End Point");
    EXPECT_EQ(Logged(*doc, told), !c.missing);
    EXPECT_EQ(said.find(": " + told + "\n") != std::string::npos, !c.missing) << said;
    if (c.missing) {
        EXPECT_EQ(said.find("Cannot read"), std::string::npos) << said;
    }
    testing::internal::CaptureStderr();
    doc.reset();
    said = testing::internal::GetCapturedStderr();
    if (c.missing) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(folder.Read("P7X5.txt").size(), 1868u);
        return;
    }
    EXPECT_EQ(folder.Read("P7X5.txt"), old);
    EXPECT_NE(said.find(": " + folder.File("P7X5.txt") + " was not read at start and no edit was made"),
              std::string::npos)
        << said;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"MHE", "MPC", "P7X5.txt", "PLT"}));

    // An edit saved in this run replaces it, and so does the close.
    Start(folder, doc);
    doc->ypltHI[0] = 3;
    doc->SaveParameters();
    doc->ypltHI[1] = 4;
    doc.reset();
    doc = MakeDoc();
    EXPECT_EQ(doc->ypltHI[0], 3);
    EXPECT_EQ(doc->ypltHI[1], 4);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadParameterFile,
    ::testing::Values(UnreadCase{"Missing", true, 0, -1, 0, ""},
                      UnreadCase{"OpenRefused", false, EACCES, -1, 0, "Permission denied"},
                      UnreadCase{"OpenIoError", false, EIO, -1, 0, "Input/output error"},
                      UnreadCase{"ReadIoErrorAtOnce", false, 0, 0, EIO, "Input/output error"},
                      UnreadCase{"ReadIoErrorInTheRecord", false, 0, 1000, EIO, "Input/output error"}),
    [](const ::testing::TestParamInfo<UnreadCase>& row) { return std::string(row.param.name); });

}  // namespace
