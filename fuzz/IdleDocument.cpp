#include "IdleDocument.h"

#include "ScratchFolder.h"

#include "CTarvoDoc.h"

#include <memory>

namespace fuzz {

CTarvoDoc& IdleDocument()
{
    // The scratch folder first: it names the data folder the document reads,
    // and it outlives the document.
    ScratchFolder::Get();
    static const std::unique_ptr<CTarvoDoc> doc = [] {
        auto d = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
        d->DisconnectPlant();  // a plant running on this machine stays out of it
        return d;
    }();
    return *doc;
}

void ClearMessages(CTarvoDoc& doc)
{
    std::lock_guard<std::mutex> lock(doc.m_messagesLock);
    doc.m_messages.clear();
}

}  // namespace fuzz
