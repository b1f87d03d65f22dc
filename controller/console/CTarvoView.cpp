#include "CTarvoView.h"

#include "CTarvoDoc.h"
#include "View_1.h"
#include "View_2.h"
#include "View_3.h"
#include "View_5.h"
#include "View_6.h"
#include "View_7.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <mutex>

struct CTarvoView::Relay {
    QThread* uiThread = nullptr;        // the thread that owns the view
    std::mutex lock;                    // guards view against the view's destruction
    CTarvoView* view = nullptr;         // null once the view is going
    std::atomic<bool> pending{false};   // a queued update has not run yet
};

CTarvoView::CTarvoView(CTarvoDoc* doc, QWidget* parent)
    : QTabWidget(parent), m_doc(doc), m_relay(std::make_shared<Relay>())
{
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);  // flat tabs on the page's edge

    // The set of pages is chosen once, from the plant link at start-up.
    bool plantRunning;
    {
        auto lock = doc->LockDocument();
        plantRunning = doc->m_plantRunning != 0;
    }
    if (plantRunning) {
        AddView(new View_3(doc), QStringLiteral("Tables"));
        AddView(new View_1(doc), QStringLiteral("Trends"));
        AddView(new View_6(doc), QStringLiteral("Models"));
        AddView(new View_7(doc), QStringLiteral("Varnox"));
        AddView(new View_5(doc), QStringLiteral("Estimate"));
    }
    AddView(new View_2(doc), QStringLiteral("Messages"));
    setCurrentIndex(0);

    // The initial update of every page.
    UpdatePages();

    m_relay->uiThread = thread();
    m_relay->view = this;
    doc->SetUpdateAllViewsHook([relay = m_relay] {
        if (QThread::currentThread() == relay->uiThread) {
            // The view is destroyed on this thread, so it cannot go meanwhile.
            if (relay->view != nullptr)
                relay->view->UpdatePages();
            return;
        }
        std::lock_guard<std::mutex> lock(relay->lock);
        if (relay->view == nullptr || relay->pending.exchange(true))
            return;
        QMetaObject::invokeMethod(relay->view, [view = relay->view] { view->RunQueuedUpdate(); },
                                  Qt::QueuedConnection);
    });
}

CTarvoView::~CTarvoView()
{
    {
        // After this no worker posts to the view; a hook call still running
        // on a worker finds no view.
        std::lock_guard<std::mutex> lock(m_relay->lock);
        m_relay->view = nullptr;
    }
    m_doc->SetUpdateAllViewsHook(nullptr);
    m_pageUpdates.clear();
}

template <class Page>
void CTarvoView::AddView(Page* page, const QString& label)
{
    addTab(page, label);
    m_pageUpdates.push_back([page] { page->OnUpdate(); });
}

void CTarvoView::UpdatePages()
{
    for (const auto& update : m_pageUpdates)
        update();
}

void CTarvoView::RunQueuedUpdate()
{
    // Cleared first: a request that arrives while the pages update posts anew.
    m_relay->pending.store(false);
    UpdatePages();
}
