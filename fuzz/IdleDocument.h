// The controller's document as the controller harnesses drive it: built once
// per process in the scratch data folder, its cycle timer stopped and its
// plant link down, so only the reader under test touches it.
#pragma once

class CTarvoDoc;

namespace fuzz {

CTarvoDoc& IdleDocument();

// Empties the document's message log, which every successful read adds to.
void ClearMessages(CTarvoDoc& doc);

}  // namespace fuzz
