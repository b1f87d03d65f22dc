/*
 * Helpers for the frame tests: a temporary folder's file names, a document built with a chosen
 * plant state, and reading or replacing the message log under its mutex.
 */
#include "ConsoleFrameTestSupport.h"

#include "CTarvoDoc.h"
#include "ProcessDimensions.h"

#include <QDir>

#include <mutex>

QStringList TempDataFolder::Files() const
{
    return QDir(Path()).entryList(QDir::Files, QDir::Name);
}

std::unique_ptr<CTarvoDoc> MakeDocument(bool plantRunning)
{
    auto doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
    // The plant flag is written while the document lock is held; the lock is released when the
    // function returns.
    auto lock = doc->LockDocument();
    doc->m_plantRunning = plantRunning ? 1 : 0;
    return doc;
}

QStringList LogTexts(const CTarvoDoc& doc)
{
    std::lock_guard<std::mutex> lock(doc.m_messagesLock);
    QStringList texts;
    // Entries are copied in log order, so index 0 of the list is the log's first entry.
    for (const std::u16string_view entry : doc.m_messages)
        texts << QString::fromStdU16String(std::u16string(entry));
    return texts;
}

void SetLog(CTarvoDoc& doc, const QStringList& entries)
{
    std::lock_guard<std::mutex> lock(doc.m_messagesLock);
    doc.m_messages.clear();
    for (const QString& entry : entries)
        doc.m_messages.push_back(entry.toStdU16String());
}
