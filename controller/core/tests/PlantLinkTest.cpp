// The plant link against real shared-memory blocks under the test process's
// own link names.
#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "NumberText.h"
#include "PlantLinkName.h"
#include "SharedMemory.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char16_t kUntouched = 0x5A5A;  // pattern of controller-block units nobody wrote

class PlantLink : public ::testing::Test {
protected:
    void SetUp() override { m_names = platform::BlockNames(); }

    // The plant's side: its block with Y in slots 0-6 and U in slots 7-11.
    void CreatePlantBlock(std::size_t size = CTarvoDoc::kPlantBlockBytes)
    {
        ASSERT_TRUE(m_plant.Create(m_names.plantToControl, size, platform::CreateMode::Exclusive));
        for (int i = 0; i < CTarvoDoc::NY; ++i)
            SetPlantSlot(i, i == 0 ? "1.5" : std::to_string(i) + ".25");
        for (int j = 0; j < CTarvoDoc::NU; ++j)
            SetPlantSlot(CTarvoDoc::NY + j, "-0." + std::to_string(j + 1));
    }

    void CreateControlBlock()
    {
        ASSERT_TRUE(m_control.Create(m_names.controlToPlant, CTarvoDoc::kControlBlockBytes,
                                     platform::CreateMode::Exclusive));
        for (int k = 0; k < CTarvoDoc::kControlBlockBytes / 2; ++k)
            ControlUnits()[k] = kUntouched;
    }

    // Writes the 64 bytes of a slot exactly as given (no NUL added past 64).
    void SetPlantSlot(int slot, const std::string& bytes)
    {
        auto* view = static_cast<unsigned char*>(m_plant.View()) + slot * CTarvoDoc::kSlotBytes;
        std::memset(view, 0, CTarvoDoc::kSlotBytes);
        std::memcpy(view, bytes.data(), std::min<std::size_t>(bytes.size(), CTarvoDoc::kSlotBytes));
    }

    char16_t* ControlUnits() const { return static_cast<char16_t*>(m_control.View()); }

    std::unique_ptr<CTarvoDoc> MakeDoc(bool startTimer = false, unsigned periodMs = 1000)
    {
        return std::make_unique<CTarvoDoc>(periodMs, startTimer);
    }

    TempDataFolder m_folder;
    platform::PlantLinkBlockNames m_names;
    platform::OwnedSharedBlock m_plant, m_control;
};

TEST_F(PlantLink, LinkUpSeedsRingsAndInputsFromThePlant)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    ASSERT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_closedLoop, 0);
    EXPECT_EQ(doc->m_histIndex, 0);
    EXPECT_EQ(doc->m_counter, 0);
    EXPECT_GE(doc->m_hPlantToControl, 0);
    EXPECT_GE(doc->m_hControlToPlant, 0);
    ASSERT_NE(doc->m_pControlToPlant, nullptr);
    EXPECT_FALSE(doc->m_timer.IsRunning());  // the test drives the ticks
    EXPECT_EQ(NewestMessageText(*doc), "Start CTarvoDoc, Freq = 1000");

    for (int i = 0; i < CTarvoDoc::NY; ++i) {
        const double y = i == 0 ? 1.5 : i + 0.25;
        EXPECT_EQ(doc->m_yCur[i], y);
        for (int s = 0; s < CTarvoDoc::NH; ++s) {
            ASSERT_EQ(doc->m_yHist[s][i], y) << s;
            ASSERT_EQ(doc->m_yEstHist[s][i], y) << s;
        }
    }
    for (int j = 0; j < CTarvoDoc::NU; ++j) {
        const double u = std::strtod(("-0." + std::to_string(j + 1)).c_str(), nullptr);
        EXPECT_EQ(doc->us[j], u);
        EXPECT_EQ(doc->m_uCur[j], u);
        for (int s = 0; s < CTarvoDoc::NH; ++s)
            ASSERT_EQ(doc->m_uHist[s][j], u) << s;
    }
    // Linking wrote nothing to the plant.
    for (int k = 0; k < CTarvoDoc::kControlBlockBytes / 2; ++k)
        ASSERT_EQ(ControlUnits()[k], kUntouched) << k;
}

struct SlotCase {
    const char* name;
    std::string bytes;  // the slot's 64 bytes as the plant left them (cut at 64)
    double value;
};

// The 64-byte slot is read as atof reads it, and never past its end.
TEST_F(PlantLink, ReadPlantSlotTakesTheNumericBeginningWithinTheSlot)
{
    CreatePlantBlock();
    auto doc = MakeDoc();
    ASSERT_EQ(doc->m_plantRunning, 1);
    const SlotCase cases[] = {
        {"Plain", "0.599999999999999977796", 0.6},
        {"Blanks", " \t-2.5e-3", -2.5e-3},
        {"Trailing junk", "7.5 degC", 7.5},
        {"Garbled", "#?!", 0.0},
        {"Empty", "", 0.0},
        {"Comma", "1,5", 1.0},
        {"Huge", "1e999", std::numeric_limits<double>::infinity()},
        {"Unterminated", std::string(64, '9'), std::strtod(std::string(64, '9').c_str(), nullptr)},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetPlantSlot(3, c.bytes);
        SetPlantSlot(4, "12345");  // a read past slot 3 would run into these digits
        EXPECT_EQ(doc->ReadPlantSlot(3), c.value);
    }
    // The last slot of the block, unterminated, and slots that do not exist.
    SetPlantSlot(33, std::string(64, '1'));
    EXPECT_EQ(doc->ReadPlantSlot(33), std::strtod(std::string(64, '1').c_str(), nullptr));
    EXPECT_EQ(doc->ReadPlantSlot(34), 0.0);
    EXPECT_EQ(doc->ReadPlantSlot(-1), 0.0);
}

TEST_F(PlantLink, WriteControlSlotWritesTextAndOneNul)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    ASSERT_NE(doc->m_pControlToPlant, nullptr);
    const double values[] = {0.6, 1.0, 1e-5, -DBL_MAX};
    for (int k = 0; k < 4; ++k)
        doc->WriteControlSlot(k == 3 ? 19 : k, values[k]);  // slot 19 is the block's last
    doc->WriteControlSlot(20, 1.0);  // no such slot
    doc->WriteControlSlot(-1, 1.0);

    for (int slot = 0; slot < 20; ++slot) {
        SCOPED_TRACE(slot);
        const int k = slot == 19 ? 3 : slot;
        const bool written = slot < 3 || slot == 19;
        const std::string text = written ? platform::FormatGcvt21(values[k]) : std::string();
        const char16_t* units = ControlUnits() + slot * CTarvoDoc::kControlSlotUnits;
        for (int n = 0; n < CTarvoDoc::kControlSlotUnits; ++n) {
            char16_t expected = kUntouched;
            if (written && n < static_cast<int>(text.size()))
                expected = static_cast<char16_t>(text[static_cast<std::size_t>(n)]);
            else if (written && n == static_cast<int>(text.size()))
                expected = u'\0';
            ASSERT_EQ(units[n], expected) << "unit " << n;
        }
    }
    EXPECT_EQ(std::u16string(ControlUnits()), u"0.599999999999999977796");
}

// Ticks run without the controller's block, and one that appears later is
// found by the next tick and written; no message about it either way.
TEST_F(PlantLink, OnlyThePlantBlock)
{
    CreatePlantBlock();
    auto doc = MakeDoc();
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(doc->m_hControlToPlant, -1);
    EXPECT_EQ(NewestMessageText(*doc), "Start CTarvoDoc, Freq = 1000");
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(doc->m_yCur[0], 1.5);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);

    CreateControlBlock();
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_fileNo, 2);
    EXPECT_EQ(std::u16string(ControlUnits()), tarvo::Utf8ToUtf16(platform::FormatGcvt21(doc->us[0])));
    EXPECT_EQ(std::u16string(ControlUnits() + 5 * CTarvoDoc::kControlSlotUnits),
              tarvo::Utf8ToUtf16(platform::FormatGcvt21(doc->rs[0])));
    EXPECT_EQ(ControlUnits()[10 * CTarvoDoc::kControlSlotUnits], kUntouched);
    EXPECT_EQ(NewestMessageText(*doc).rfind("MHE at:", 0), 0u);
    EXPECT_EQ(MessageTexts(*doc).size(), 3u);  // start and two estimator lines
}

struct MissingCase {
    const char* name;
    std::size_t plantBlockBytes;  // 0: no block
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class PlantLinkMissing : public PlantLink, public ::testing::WithParamInterface<MissingCase> {};

// A missing plant block, or one too small for 34 slots, is no plant: logged
// once, no timer even when asked to start one, nothing left open.
TEST_P(PlantLinkMissing, PlantNotRunning)
{
    if (GetParam().plantBlockBytes > 0)
        CreatePlantBlock(GetParam().plantBlockBytes);
    CreateControlBlock();
    auto doc = MakeDoc(true);
    EXPECT_EQ(doc->m_plantRunning, 0);
    EXPECT_EQ(NewestMessageText(*doc), "Plant not Running");
    EXPECT_EQ(NewestMessageText(*doc, 1), "Start CTarvoDoc, Freq = 1000");
    EXPECT_EQ(doc->m_hPlantToControl, -1);
    EXPECT_EQ(doc->m_pPlantToControl, nullptr);
    EXPECT_EQ(doc->m_hControlToPlant, -1);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_FALSE(doc->m_timer.IsRunning());
    EXPECT_EQ(doc->ReadPlantSlot(0), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantLinkMissing,
                         ::testing::Values(MissingCase{"NoBlock", 0}, MissingCase{"BlockTooSmall", 2175}),
                         [](const ::testing::TestParamInfo<MissingCase>& row) { return std::string(row.param.name); });

TEST_F(PlantLink, LinkUpStartsTheCycleTimer)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc(true, 20);
    EXPECT_TRUE(doc->m_timer.IsRunning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint16_t fileNo = 0;
    while (fileNo == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto lock = doc->LockDocument();
        fileNo = doc->m_fileNo;
    }
    EXPECT_GT(fileNo, 0);  // OnTimerTick is the bound target
    doc.reset();           // stops the timer, waits for a tick, then unmaps
}

TEST_F(PlantLink, DisconnectClosesEverythingOnce)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    doc->DisconnectPlant();
    EXPECT_EQ(doc->m_pPlantToControl, nullptr);
    EXPECT_EQ(doc->m_hPlantToControl, -1);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(doc->m_hControlToPlant, -1);
    doc->DisconnectPlant();  // again, and once more at destruction: nothing is open
    doc->WriteControlSlot(0, 1.0);
    doc->OnTimerTick();  // a disconnected link is not taken up again
    EXPECT_EQ(doc->m_pPlantToControl, nullptr);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(ControlUnits()[0], kUntouched);
}

// --- a plant that goes, comes back or is replaced while the controller runs ---

// Y0 of the plant record a tick wrote.
double RecordedY0(const TempDataFolder& folder, int fileNo)
{
    const std::vector<uint8_t> bytes = folder.Read("PLT/" + std::to_string(fileNo) + ".txt");
    double y = -1;
    if (bytes.size() == 96)
        std::memcpy(&y, bytes.data(), sizeof y);
    return y;
}

int CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Sets the size of a block as another process would (the test's own view of
// the block is not touched while it is short).
void ResizeBlock(const std::string& name, off_t size)
{
    const int fd = platform::OpenSharedBlock(name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    platform::CloseSharedBlock(fd);
}

// The plant program ends (removing its blocks) and starts again between two
// ticks: the next tick reads and writes the new blocks and logs it once.
TEST_F(PlantLink, RestartedPlantIsFollowed)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    doc->OnTimerTick();
    EXPECT_EQ(RecordedY0(m_folder, 1), 1.5);

    m_plant.Release();
    m_control.Release();
    CreatePlantBlock();
    CreateControlBlock();
    SetPlantSlot(0, "42.5");
    doc->us[1] = 0.125;
    doc->OnTimerTick();

    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_yCur[0], 42.5);
    EXPECT_EQ(RecordedY0(m_folder, 2), 42.5);
    EXPECT_EQ(std::u16string(ControlUnits() + CTarvoDoc::kControlSlotUnits), u"0.125");
    const auto texts = MessageTexts(*doc);
    EXPECT_EQ(CountOf(texts, "Plant Running"), 1);
    EXPECT_EQ(CountOf(texts, "Plant not Running"), 0);
    EXPECT_EQ(texts[1], "Plant Running");  // before this tick's estimator line

    doc->OnTimerTick();  // the same blocks: nothing more to say
    EXPECT_EQ(CountOf(MessageTexts(*doc), "Plant Running"), 1);
    EXPECT_EQ(RecordedY0(m_folder, 3), 42.5);
}

struct GoneCase {
    const char* name;
    off_t shrinkTo;  // -1: the blocks are removed; else the size they are cut to
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class PlantLinkGone : public PlantLink, public ::testing::WithParamInterface<GoneCase> {};

// A plant block that is removed, or cut below its size by another process
// (reading a page past its end would raise SIGBUS), counts as the plant not
// running: logged once, the ticks do nothing until a whole block is back.
TEST_P(PlantLinkGone, PlantNotRunningUntilTheBlockIsBack)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    doc->OnTimerTick();
    ASSERT_EQ(doc->m_fileNo, 1);

    const GoneCase& c = GetParam();
    if (c.shrinkTo < 0) {
        m_plant.Release();
        m_control.Release();
    } else {
        ResizeBlock(m_names.plantToControl, c.shrinkTo);
        ResizeBlock(m_names.controlToPlant, c.shrinkTo);
    }
    const size_t before = MessageTexts(*doc).size();
    doc->OnTimerTick();
    doc->OnTimerTick();
    auto texts = MessageTexts(*doc);
    ASSERT_EQ(texts.size(), before + 1);
    EXPECT_EQ(texts[0], "Plant not Running");
    EXPECT_EQ(doc->m_plantRunning, 0);
    EXPECT_EQ(doc->m_pPlantToControl, nullptr);
    EXPECT_EQ(doc->m_fileNo, 1);  // no sample, no records
    EXPECT_FALSE(m_folder.Exists("PLT/2.txt"));
    EXPECT_EQ(m_folder.Read("NUM7X5.txt"), (std::vector<uint8_t>{0x01, 0x00}));

    if (c.shrinkTo < 0) {
        CreatePlantBlock();
        CreateControlBlock();
    } else {
        ResizeBlock(m_names.plantToControl, CTarvoDoc::kPlantBlockBytes);
        ResizeBlock(m_names.controlToPlant, CTarvoDoc::kControlBlockBytes);
    }
    SetPlantSlot(0, "7.75");
    doc->OnTimerTick();
    texts = MessageTexts(*doc);
    EXPECT_EQ(CountOf(texts, "Plant Running"), 1);
    EXPECT_EQ(CountOf(texts, "Plant not Running"), 1);
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_fileNo, 2);
    EXPECT_EQ(RecordedY0(m_folder, 2), 7.75);
    EXPECT_NE(std::u16string(ControlUnits()), u"");  // us reaches the plant again
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantLinkGone,
                         ::testing::Values(GoneCase{"Removed", -1}, GoneCase{"CutToNothing", 0},
                                           GoneCase{"CutByOneByte", CTarvoDoc::kPlantBlockBytes - 1}),
                         [](const ::testing::TestParamInfo<GoneCase>& row) { return std::string(row.param.name); });

// The controller's block cut to nothing by another process: the tick writes
// nothing into it (a write past its end would raise SIGBUS) and goes on; once
// whole again it is written again. No message about this block.
TEST_F(PlantLink, ShrunkControlBlockIsNotWritten)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    ResizeBlock(m_names.controlToPlant, 0);
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(RecordedY0(m_folder, 1), 1.5);
    EXPECT_EQ(MessageTexts(*doc).size(), 2u);  // start and the estimator line

    ResizeBlock(m_names.controlToPlant, CTarvoDoc::kControlBlockBytes);
    doc->OnTimerTick();
    EXPECT_EQ(std::u16string(ControlUnits()), tarvo::Utf8ToUtf16(platform::FormatGcvt21(doc->us[0])));
}

// --- a block cut between the check of its size and the copy -----------------

// A block that the plant cuts at the moment of one copy: the copies of the
// plant link that touch the document's view of it are counted, and the one
// numbered `at` finds the block cut (the hook runs just before the copy).
struct CutAtCopy {
    std::string name;                     // the block to cut
    const unsigned char* view = nullptr;  // the document's view of it
    std::size_t bytes = 0;                // its size
    int at = -1;                          // copy that finds the block cut; -1: none
    int copies = 0;                       // copies into or out of the view so far
};
CutAtCopy g_cut;

void CutAtCopyHook(void* to, const void* from, std::size_t)
{
    auto inView = [](const void* p) {
        const auto* byte = static_cast<const unsigned char*>(p);
        return g_cut.view != nullptr && byte >= g_cut.view && byte < g_cut.view + g_cut.bytes;
    };
    if (!inView(to) && !inView(from))
        return;
    if (g_cut.copies++ == g_cut.at)
        ResizeBlock(g_cut.name, 0);
}

class PlantLinkCut : public PlantLink, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override
    {
        platform::SetBeforeCopyHook(nullptr);
        g_cut = CutAtCopy{};
    }

    void CutAt(const std::string& name, const void* view, std::size_t bytes, int at)
    {
        g_cut = CutAtCopy{name, static_cast<const unsigned char*>(view), bytes, at, 0};
        platform::SetBeforeCopyHook(CutAtCopyHook);
    }
};

// The plant block cut while a tick reads its slots (the first, one in the
// middle, the last): the values are of no use, so the tick takes no sample,
// writes nothing to the plant and no record, and reports the plant as not
// running; once the block is whole again the next tick maps it and goes on.
TEST_P(PlantLinkCut, PlantBlockCutUnderATickReadIsLetGo)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    CutAt(m_names.plantToControl, doc->m_pPlantToControl, CTarvoDoc::kPlantBlockBytes, GetParam());
    doc->OnTimerTick();
    EXPECT_EQ(g_cut.copies, GetParam() + 1);  // no read after the one that found the cut
    EXPECT_EQ(doc->m_plantRunning, 0);
    EXPECT_EQ(doc->m_pPlantToControl, nullptr);
    EXPECT_EQ(NewestMessageText(*doc), "Plant not Running");
    EXPECT_EQ(doc->m_fileNo, 0);
    EXPECT_EQ(doc->m_histIndex, 0);
    EXPECT_FALSE(m_folder.Exists("PLT/1.txt"));
    EXPECT_FALSE(m_folder.Exists("NUM7X5.txt"));
    EXPECT_EQ(ControlUnits()[0], kUntouched);

    platform::SetBeforeCopyHook(nullptr);
    ResizeBlock(m_names.plantToControl, CTarvoDoc::kPlantBlockBytes);
    SetPlantSlot(0, "7.75");
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(NewestMessageText(*doc, 1), "Plant Running");  // under the estimator's line
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(RecordedY0(m_folder, 1), 7.75);
    EXPECT_EQ(std::u16string(ControlUnits()), tarvo::Utf8ToUtf16(platform::FormatGcvt21(doc->us[0])));
}

INSTANTIATE_TEST_SUITE_P(Slots, PlantLinkCut, ::testing::Values(0, 6, 11),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param < CTarvoDoc::NY ? "Y" + std::to_string(row.param)
                                                              : "U" + std::to_string(row.param - CTarvoDoc::NY);
                         });

class PlantLinkControlCut : public PlantLinkCut {};

// The controller block cut while a tick writes us and rs (at the first us,
// the last us, the first rs, the last rs): the tick writes no further slot and
// goes on with its records, without a message; the next tick lets the block
// go while it is short, and the one after that writes it whole again.
TEST_P(PlantLinkControlCut, ControlBlockCutUnderATickWriteTakesNoMore)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    CutAt(m_names.controlToPlant, doc->m_pControlToPlant, CTarvoDoc::kControlBlockBytes, GetParam());
    doc->OnTimerTick();
    EXPECT_EQ(g_cut.copies, GetParam() + 1);
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(RecordedY0(m_folder, 1), 1.5);
    EXPECT_EQ(MessageTexts(*doc).size(), 2u);  // start and the estimator line

    doc->OnTimerTick();
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(g_cut.copies, GetParam() + 1);
    EXPECT_EQ(doc->m_fileNo, 2);

    platform::SetBeforeCopyHook(nullptr);
    ResizeBlock(m_names.controlToPlant, CTarvoDoc::kControlBlockBytes);
    doc->rs[4] = 0.375;
    doc->OnTimerTick();
    EXPECT_EQ(std::u16string(ControlUnits()), tarvo::Utf8ToUtf16(platform::FormatGcvt21(doc->us[0])));
    EXPECT_EQ(std::u16string(ControlUnits() + 9 * CTarvoDoc::kControlSlotUnits), u"0.375");
    EXPECT_EQ(MessageTexts(*doc).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Slots, PlantLinkControlCut, ::testing::Values(0, 4, 5, 9),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param < CTarvoDoc::NU ? "Us" + std::to_string(row.param)
                                                              : "Rs" + std::to_string(row.param - CTarvoDoc::NU);
                         });

// Blocks cut before a read or a write of a slot: the read says so and gives
// 0, the write says so; whole again, both work (the restored block holds zeros).
TEST_F(PlantLink, CutBlockReadsAsCutAndTakesNoWrite)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    ResizeBlock(m_names.plantToControl, 0);
    ResizeBlock(m_names.controlToPlant, 0);
    bool cut = false;
    EXPECT_EQ(doc->ReadPlantSlot(0, &cut), 0.0);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(doc->WriteControlSlot(0, 2.5));

    ResizeBlock(m_names.plantToControl, CTarvoDoc::kPlantBlockBytes);
    ResizeBlock(m_names.controlToPlant, CTarvoDoc::kControlBlockBytes);
    SetPlantSlot(0, "1.25");
    EXPECT_EQ(doc->ReadPlantSlot(0, &cut), 1.25);
    EXPECT_FALSE(cut);
    EXPECT_TRUE(doc->WriteControlSlot(0, 2.5));
    EXPECT_EQ(std::u16string(ControlUnits()), u"2.5");
}

// Another process cuts both blocks to nothing and restores them, over and over,
// while the controller reads and writes slots through the mappings it holds
// and runs ticks. Where the cuts land is left to the scheduler (the tests above
// make them land at chosen copies): whatever they meet, nothing faults, no
// read gives a value the plant never wrote, and once the blocks stay whole the
// link is up again.
TEST_F(PlantLink, BlocksCutUnderReadsAndWritesNeverFault)
{
    CreatePlantBlock();
    CreateControlBlock();
    auto doc = MakeDoc();
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        const int plant = platform::OpenSharedBlock(m_names.plantToControl);
        const int control = platform::OpenSharedBlock(m_names.controlToPlant);
        while (!stop) {
            EXPECT_EQ(ftruncate(plant, 0) | ftruncate(control, 0), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            EXPECT_EQ(ftruncate(plant, CTarvoDoc::kPlantBlockBytes) | ftruncate(control, CTarvoDoc::kControlBlockBytes), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        close(plant);
        close(control);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        for (int k = 0; k < 100; ++k) {
            const double y = doc->ReadPlantSlot(0);
            EXPECT_TRUE(y == 0.0 || y == 1.5) << y;  // a block cut and restored holds zeros
            (void)doc->WriteControlSlot(0, 2.5);
        }
        doc->OnTimerTick();
    }
    stop = true;
    cutter.join();

    SetPlantSlot(0, "7.75");
    doc->OnTimerTick();
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_yCur[0], 7.75);
    const auto texts = MessageTexts(*doc);
    // Every loss is followed by a "Plant Running" (a block cut and restored
    // between two ticks is only seen as mapped anew).
    EXPECT_GE(CountOf(texts, "Plant Running"), CountOf(texts, "Plant not Running"));
}

}  // namespace
