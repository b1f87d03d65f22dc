// Cost of one update of the "Messages" page with a long log (200,000 lines,
// about a week of closed-loop cycles at three lines each), on the
// user-interface thread: the page's OnUpdate plus the event processing that
// lays out and paints the list.
//
//   NewLines   a cycle's update: three new lines at the head
//   FullCopy   the update after an operator's edit the rows could not follow:
//              the whole log is copied again
//   Holding    a row selected: the list is left alone
#include "CTarvoApp.h"
#include "CTarvoDoc.h"
#include "MessageListModel.h"
#include "ProcessDimensions.h"
#include "View_2.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kLogLines = 200000;
constexpr int kLinesPerCycle = 3;

struct Page {
    QTemporaryDir folder;
    std::unique_ptr<CTarvoDoc> doc;
    std::unique_ptr<View_2> view;

    Page()
    {
        qputenv("JT_HOME", folder.path().toLocal8Bit());
        doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
        {
            std::lock_guard<std::mutex> lock(doc->m_messagesLock);
            for (int n = 0; n < kLogLines; ++n)
                doc->m_messages.push_front(u"12:00:00 :: MHE at:      0, \u0394t=15, iter=  7, stop=  3, r1MHE=1.50000E+00, "
                                           u"r2MHE=2.50000E-11 #" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10)));
        }
        view = std::make_unique<View_2>(doc.get());
        view->resize(view->widget()->size());
        view->show();
        view->OnUpdate();
        QCoreApplication::processEvents();
    }

    void AddCycleLines()
    {
        for (int k = 0; k < kLinesPerCycle; ++k)
            doc->AddMessage(std::string("MPC taking variables: CV 0 set, "));
    }
};

void Run(benchmark::State& state, Page& page, void (*prepare)(Page&))
{
    for (auto _ : state) {
        state.PauseTiming();
        page.AddCycleLines();
        prepare(page);
        state.ResumeTiming();
        page.view->OnUpdate();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = page.view->ListModel()->rowCount();
}

void BM_MessagesUpdate_NewLines(benchmark::State& state)
{
    Page page;
    Run(state, page, [](Page&) {});
}

void BM_MessagesUpdate_FullCopy(benchmark::State& state)
{
    Page page;
    Run(state, page, [](Page& p) { p.view->ListModel()->MarkOutOfStep(); });
}

void BM_MessagesUpdate_Holding(benchmark::State& state)
{
    Page page;
    page.view->List()->selectionModel()->select(page.view->ListModel()->index(5),
                                                QItemSelectionModel::ClearAndSelect);
    Run(state, page, [](Page&) {});
}

BENCHMARK(BM_MessagesUpdate_NewLines)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_MessagesUpdate_FullCopy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MessagesUpdate_Holding)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTarvoApp::UseCNumberFormat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
