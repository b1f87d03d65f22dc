// The text slots of the plant link, with whatever another program left in
// them (no NUL, no number, any bytes): the controller's reader of the plant
// block and the plant's reader of the controller block. Each block lies in a
// heap block of exactly its size, so a read past a slot's end or the block's
// end is caught.
//
// Input: the plant block's 2176 bytes, then the controller block's 1280
// bytes; a shorter input leaves the rest NUL.
#include "IdleDocument.h"

#include "CTarvoDoc.h"
#include "PlantSimulator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kPlantBytes = CTarvoDoc::kPlantBlockBytes;
constexpr size_t kControlBytes = CTarvoDoc::kControlBlockBytes;
constexpr int kPlantSlots = CTarvoDoc::kPlantBlockBytes / CTarvoDoc::kSlotBytes;

static_assert(plant::kPlantBlockBytes == kPlantBytes && plant::kControlBlockBytes == kControlBytes,
              "both programs agree on the block sizes");

// Copies what the input has for [offset, offset + count) into out, NULs after.
void Fill(void* out, size_t count, const uint8_t* data, size_t size, size_t offset)
{
    std::memset(out, 0, count);
    if (offset < size)
        std::memcpy(out, data + offset, std::min(count, size - offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTarvoDoc& controller = fuzz::IdleDocument();

    const auto plantBlock = std::make_unique<unsigned char[]>(kPlantBytes);
    Fill(plantBlock.get(), kPlantBytes, data, size, 0);
    controller.m_pPlantToControl = plantBlock.get();
    volatile double sink = 0;
    for (int slot = 0; slot < kPlantSlots; ++slot)
        sink = sink + controller.ReadPlantSlot(slot);
    // Slots outside the block read as 0 without touching it.
    const bool outsideZero = controller.ReadPlantSlot(-1) == 0.0 && controller.ReadPlantSlot(kPlantSlots) == 0.0;
    controller.m_pPlantToControl = nullptr;
    if (!outsideZero)
        __builtin_trap();

    const auto controlBlock = std::make_unique<char16_t[]>(kControlBytes / sizeof(char16_t));
    Fill(controlBlock.get(), kControlBytes, data, size, kPlantBytes);
    double us[plant::kNumU];
    double rs[plant::kNumU];
    plant::PlantSimulator::ReadControl(controlBlock.get(), us, rs);
    return 0;
}
