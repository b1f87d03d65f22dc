// The plant link against real shared-memory blocks under this machine's names
// (the "plant_shm" resource lock keeps these cases apart from other users).
#include "CTarvoDoc.h"
#include "DocFixture.h"
#include "NumberText.h"
#include "PlantLinkName.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

constexpr char16_t kUntouched = 0x5A5A;  // pattern of controller-block units nobody wrote

class PlantLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_names = platform::BlockNames();
        for (const std::string& name : {m_names.plantToControl, m_names.controlToPlant}) {
            const int fd = platform::OpenSharedBlock(name);
            platform::CloseSharedBlock(fd);
            if (fd >= 0)
                GTEST_SKIP() << "a plant is running on this machine";
        }
    }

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

// Ticks run without the controller's block and write nothing to one that
// appears later; no message about it.
TEST_F(PlantLink, OnlyThePlantBlock)
{
    CreatePlantBlock();
    auto doc = MakeDoc();
    EXPECT_EQ(doc->m_plantRunning, 1);
    EXPECT_EQ(doc->m_pControlToPlant, nullptr);
    EXPECT_EQ(doc->m_hControlToPlant, -1);
    EXPECT_EQ(NewestMessageText(*doc), "Start CTarvoDoc, Freq = 1000");

    CreateControlBlock();
    doc->OnTimerTick();
    doc->WriteControlSlot(0, 1.0);
    EXPECT_EQ(doc->m_fileNo, 1);
    EXPECT_EQ(doc->m_yCur[0], 1.5);
    for (int k = 0; k < CTarvoDoc::kControlBlockBytes / 2; ++k)
        ASSERT_EQ(ControlUnits()[k], kUntouched) << k;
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
    EXPECT_EQ(ControlUnits()[0], kUntouched);
}

}  // namespace
