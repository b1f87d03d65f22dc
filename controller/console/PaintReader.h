// How a page reads the document for a paint without ever waiting for a
// running cycle: when a tick holds the document, the page keeps drawing its
// last complete copy and is painted again a little later.
#pragma once

#include "CTarvoDoc.h"

class QTimer;
class QWidget;

class PaintReader {
public:
    static constexpr int kRetryMs = 50;  // next try after a paint found the document busy

    // `page` is repainted when a try failed; it owns the retry timer.
    explicit PaintReader(QWidget* page, int retryMs = kRetryMs);

    // The document's lock if it is free at once; otherwise an empty lock,
    // and the page is scheduled for another paint.
    CTarvoDoc::DocLock TryLock(const CTarvoDoc& doc);

private:
    QTimer* m_retry;  // single shot, child of the page
};
