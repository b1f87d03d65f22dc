/*
 * Reads the document without ever blocking a paint: a failed try starts the page's single-shot
 * timer, whose timeout calls update() on the page after retryMs.
 */
#include "PaintReader.h"

#include <QTimer>
#include <QWidget>

PaintReader::PaintReader(QWidget* page, int retryMs) : m_retry(new QTimer(page))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryMs);
    QObject::connect(m_retry, &QTimer::timeout, page, [page] { page->update(); });
}

CTarvoDoc::DocLock PaintReader::TryLock(const CTarvoDoc& doc)
{
    CTarvoDoc::DocLock lock(doc.m_docLock, std::try_to_lock);
    if (!lock.owns_lock() && !m_retry->isActive())
        m_retry->start();
    return lock;
}
