// The link to the plant program: two named shared-memory blocks that the plant
// creates. The plant block holds 34 slots of 64 bytes of NUL-terminated text
// (Y0..Y6 in slots 0-6, U0..U4 in slots 7-11); the controller block holds 20
// slots of 32 UTF-16 units (us in slots 0-4, rs in slots 5-9).
//
// Once the link is up, every tick first checks that the names still refer to
// the blocks it mapped and that these are still whole: a plant program that
// ends removes its blocks, and when it starts again it creates new ones under
// the same names. The controller then maps the new blocks; while the plant
// block is gone (or shrunk) the plant counts as not running and ticks do nothing.
// The plant may also cut a block between that check and the tick's read or
// write: the slots are copied in a way that reports this instead of faulting,
// and a block cut under a read is let go in the same way.
#include "CTarvoDoc.h"

#include "NumberText.h"
#include "PlantLinkName.h"
#include "SharedMemory.h"

#include <cassert>

namespace {

constexpr int kPlantSlots = CTarvoDoc::kPlantBlockBytes / CTarvoDoc::kSlotBytes;           // 34
constexpr int kControlSlots = CTarvoDoc::kControlBlockBytes / CTarvoDoc::kSlotBytes;       // 20
constexpr int kPlantUSlot = CTarvoDoc::NY;  // U0..U4 follow Y0..Y6

static_assert(platform::kGcvt21MaxChars < CTarvoDoc::kControlSlotUnits,
              "a value's text and its NUL must fit in one controller slot");

}  // namespace

void CTarvoDoc::ConnectPlant()
{
    // Runs in the constructor before the timer exists: no other thread can see
    // the members yet, so only the timer start below needs the lock.
    const platform::PlantLinkBlockNames names = platform::BlockNames();

    m_hPlantToControl = platform::OpenSharedBlock(names.plantToControl);
    m_pPlantToControl = static_cast<unsigned char*>(platform::MapSharedBlock(m_hPlantToControl, kPlantBlockBytes));
    double y[NY];
    double u[NU];
    if (m_pPlantToControl != nullptr && !ReadPlantValues(y, u)) {
        // Cut under the first read: missing, as a block too small is.
        platform::UnmapSharedBlock(m_pPlantToControl, kPlantBlockBytes);
        m_pPlantToControl = nullptr;
    }
    if (m_pPlantToControl == nullptr) {
        platform::CloseSharedBlock(m_hPlantToControl);
        m_hPlantToControl = -1;
        AddMessage("Plant not Running");
        m_plantRunning = 0;
        return;
    }

    m_plantRunning = 1;
    m_closedLoop = 0;
    m_plantBlockName = names.plantToControl;
    m_controlBlockName = names.controlToPlant;

    for (int i = 0; i < NY; ++i) {
        for (int s = 0; s < NH; ++s) {
            m_yHist[s][i] = y[i];
            m_yEstHist[s][i] = y[i];
        }
        m_yCur[i] = y[i];
    }
    for (int j = 0; j < NU; ++j) {
        us[j] = u[j];
        for (int s = 0; s < NH; ++s)
            m_uHist[s][j] = u[j];
        m_uCur[j] = u[j];
    }
    m_histIndex = 0;

    m_hControlToPlant = platform::OpenSharedBlock(names.controlToPlant);
    m_pControlToPlant = static_cast<char16_t*>(platform::MapSharedBlock(m_hControlToPlant, kControlBlockBytes));
    if (m_pControlToPlant == nullptr) {
        platform::CloseSharedBlock(m_hControlToPlant);
        m_hControlToPlant = -1;
    }

    // The first tick takes the lock before it touches anything, so holding it
    // here orders the counter's reset before every tick.
    auto lock = LockDocument();
    m_timer.SetTarget(this, &CTarvoDoc::OnTimerTick);
    if (m_startTimer)
        (void)m_timer.Start(m_periodMs, false, false);
    m_counter = 0;
}

void CTarvoDoc::DisconnectPlant()
{
    m_plantBlockName.clear();  // nothing is mapped again after this
    m_controlBlockName.clear();
    if (m_pPlantToControl != nullptr) {
        platform::UnmapSharedBlock(m_pPlantToControl, kPlantBlockBytes);
        m_pPlantToControl = nullptr;
    }
    if (m_hPlantToControl >= 0) {
        platform::CloseSharedBlock(m_hPlantToControl);
        m_hPlantToControl = -1;
    }
    if (m_pControlToPlant != nullptr) {
        platform::UnmapSharedBlock(m_pControlToPlant, kControlBlockBytes);
        m_pControlToPlant = nullptr;
    }
    if (m_hControlToPlant >= 0) {
        platform::CloseSharedBlock(m_hControlToPlant);
        m_hControlToPlant = -1;
    }
}

bool CTarvoDoc::FollowPlantBlock()
{
    if (m_plantBlockName.empty())
        return true;  // no link came up: nothing to follow (the slots read as 0)
    void* view = m_pPlantToControl;
    const platform::BlockChange change =
        platform::FollowSharedBlock(m_plantBlockName, kPlantBlockBytes, m_hPlantToControl, view);
    m_pPlantToControl = static_cast<unsigned char*>(view);
    if (change == platform::BlockChange::Gone) {
        PlantGone();
    } else if (change == platform::BlockChange::Mapped) {
        m_plantRunning = 1;
        AddMessage("Plant Running");
    }
    return m_pPlantToControl != nullptr;
}

void CTarvoDoc::FollowControlBlock()
{
    if (m_controlBlockName.empty())
        return;
    void* view = m_pControlToPlant;
    (void)platform::FollowSharedBlock(m_controlBlockName, kControlBlockBytes, m_hControlToPlant, view);
    m_pControlToPlant = static_cast<char16_t*>(view);
}

double CTarvoDoc::ReadPlantSlot(int slot, bool* cut) const
{
    if (cut != nullptr)
        *cut = false;
    if (m_pPlantToControl == nullptr || slot < 0 || slot >= kPlantSlots)
        return 0.0;
    // The plant may leave a slot without its NUL: read a private copy that has
    // one. The plant may also cut its block at any moment: the copy reports
    // that instead of faulting.
    char text[kSlotBytes + 1];
    if (!platform::CopyWithoutFault(text, m_pPlantToControl + static_cast<std::size_t>(slot) * kSlotBytes, kSlotBytes)) {
        if (cut != nullptr)
            *cut = true;
        return 0.0;
    }
    text[kSlotBytes] = '\0';
    return platform::AtofC(text);
}

bool CTarvoDoc::WriteControlSlot(int slot, double value)
{
    if (m_pControlToPlant == nullptr || slot < 0 || slot >= kControlSlots)
        return true;
    const std::string text = platform::FormatGcvt21(value);
    assert(text.size() < static_cast<std::size_t>(kControlSlotUnits));
    // The text is ASCII: each byte widens to the unit of the same value.
    char16_t units[kControlSlotUnits];
    std::size_t n = 0;
    for (const char c : text)
        units[n++] = static_cast<char16_t>(static_cast<unsigned char>(c));
    units[n++] = u'\0';
    return platform::CopyWithoutFault(m_pControlToPlant + static_cast<std::size_t>(slot) * kControlSlotUnits, units,
                                      n * sizeof(char16_t));
}

bool CTarvoDoc::ReadPlantValues(double (&y)[NY], double (&u)[NU]) const
{
    bool cut = false;
    for (int i = 0; i < NY && !cut; ++i)
        y[i] = ReadPlantSlot(i, &cut);
    for (int j = 0; j < NU && !cut; ++j)
        u[j] = ReadPlantSlot(kPlantUSlot + j, &cut);
    return !cut;
}

void CTarvoDoc::LosePlantBlock()
{
    platform::UnmapSharedBlock(m_pPlantToControl, kPlantBlockBytes);
    platform::CloseSharedBlock(m_hPlantToControl);
    m_pPlantToControl = nullptr;
    m_hPlantToControl = -1;
    PlantGone();
}

void CTarvoDoc::PlantGone()
{
    m_plantRunning = 0;
    AddMessage("Plant not Running");
    UpdateAllViews();
}
