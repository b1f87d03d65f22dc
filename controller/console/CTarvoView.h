// The tab view that fills the main window: one page per tab, tabs along the
// bottom, every page a view of the one document. With the plant link up at
// start the pages are "Tables", "Trends", "Models", "Varnox", "Estimate" and "Messages"; without it
// "Messages" alone. The set is fixed when the view is created.
//
// Redraw requests. The document asks the pages to redraw through the hook
// this view installs (CTarvoDoc::SetUpdateAllViewsHook):
//   * on the user-interface thread (an accepted edit) the pages update at once;
//   * on the cycle's worker thread the hook only posts one queued call to the
//     user-interface thread and returns; while a call is pending, further
//     requests are dropped (they would redraw the same state), so the queue
//     never grows and the worker never waits. The destructor's wait for a
//     running tick therefore cannot deadlock with a tick asking for a redraw.
// The view withdraws the hook before its pages go; a call still queued for it
// is discarded with it.
#pragma once

#include <QTabWidget>

#include <functional>
#include <memory>
#include <vector>

class CTarvoDoc;

class CTarvoView : public QTabWidget {
    Q_OBJECT
public:
    explicit CTarvoView(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~CTarvoView() override;

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Calls OnUpdate of every page, in tab order. User-interface thread only.
    void UpdatePages();

private:
    struct Relay;  // shared with the hook; outlives this view if a worker still holds the hook

    template <class Page>
    void AddView(Page* page, const QString& label);
    void RunQueuedUpdate();

    CTarvoDoc* m_doc;
    std::shared_ptr<Relay> m_relay;
    std::vector<std::function<void()>> m_pageUpdates;  // OnUpdate of each page, tab order
};
