// Cost of one cycle's update of the "Messages" page, and the memory the page
// costs, as the message log grows: 1,000 lines (a start), 10,000 (a day or so
// of closed loop), 100,000 (a week) and 1,000,000 lines (two to three months).
// The log is kept whole, so the page must not get slower or hungrier with it.
//
//   Update/N    three new lines at the head, then the page's OnUpdate plus the
//               event processing that lays out and paints the list
//   Holding/N   a row selected: the list is left alone
//
// Memory per log line is measured for the whole program (heap in use from
// mallinfo2, and resident size) from before the log was filled to after the
// page has shown it, next to the storage the log itself took (its own, beside
// the heap).
//
// The last line is the figure to watch:
//     ratio messages update 1e6/1e3: X
// which should stay at 2 or below.
#include "CTarvoApp.h"
#include "CTarvoDoc.h"
#include "MessageListModel.h"
#include "ProcessDimensions.h"
#include "View_2.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kLinesPerCycle = 3;

struct MemoryFigures {
    double programHeapPerLine = 0;  // heap in use, whole program
    double programRssPerLine = 0;   // resident size, whole program
    double logStoragePerLine = 0;   // the log's own storage
};
std::map<long, MemoryFigures> g_memory;

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::u16string CycleLine(int n)
{
    return u"12:00:00 :: MHE at:      0, \u0394t=15, iter=  7, stop=  3, r1MHE=1.50000E+00, r2MHE=2.50000E-11 #"
        + std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
}

struct Page {
    QTemporaryDir folder;
    std::unique_ptr<CTarvoDoc> doc;
    std::unique_ptr<View_2> view;

    explicit Page(long lines)
    {
        qputenv("JT_HOME", folder.path().toLocal8Bit());
        doc = std::make_unique<CTarvoDoc>(tarvo::kCyclePeriodMs, false);
        malloc_trim(0);
        const size_t heap0 = HeapInUse();
        const size_t rss0 = ResidentBytes();
        {
            std::lock_guard<std::mutex> lock(doc->m_messagesLock);
            for (long n = 0; n < lines; ++n)
                doc->m_messages.push_front(CycleLine(static_cast<int>(n)));
        }
        size_t logStorage;
        {
            std::lock_guard<std::mutex> lock(doc->m_messagesLock);
            logStorage = doc->m_messages.StorageBytes();
        }
        view = std::make_unique<View_2>(doc.get());
        view->resize(view->widget()->size());
        view->show();
        view->OnUpdate();
        QCoreApplication::processEvents();
        for (int k = 0; k < 3; ++k) {
            AddCycleLines();
            view->OnUpdate();
            QCoreApplication::processEvents();
        }
        const double n = static_cast<double>(lines);
        MemoryFigures& m = g_memory[lines];
        m.logStoragePerLine = static_cast<double>(logStorage) / n;
        m.programHeapPerLine = static_cast<double>(HeapInUse() - heap0) / n;
        m.programRssPerLine = static_cast<double>(ResidentBytes() - rss0) / n;
    }

    void AddCycleLines()
    {
        for (int k = 0; k < kLinesPerCycle; ++k)
            doc->AddMessage(std::string("MPC taking variables: CV 0 set, "));
    }
};

void Run(benchmark::State& state, Page& page)
{
    for (auto _ : state) {
        state.PauseTiming();
        page.AddCycleLines();
        state.ResumeTiming();
        page.view->OnUpdate();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = page.view->ListModel()->rowCount();
    const MemoryFigures& m = g_memory[state.range(0)];
    state.counters["prog_B/line"] = m.programHeapPerLine;
    state.counters["log_B/line"] = m.logStoragePerLine;
}

void BM_MessagesUpdate(benchmark::State& state)
{
    Page page(state.range(0));
    Run(state, page);
}

void BM_MessagesUpdate_Holding(benchmark::State& state)
{
    Page page(state.range(0));
    page.view->List()->selectionModel()->select(page.view->ListModel()->index(5),
                                                QItemSelectionModel::ClearAndSelect);
    Run(state, page);
}

BENCHMARK(BM_MessagesUpdate)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_MessagesUpdate_Holding)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(50);

// Keeps the mean time of each update run, for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes in a saved output

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CTarvoApp::UseCNumberFormat();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const auto& [lines, m] : g_memory)
        std::printf("memory per log line at %ld lines: program heap %.0f B, program resident %.0f B; "
                    "the log's own storage %.0f B\n",
                    lines, m.programHeapPerLine, m.programRssPerLine, m.logStoragePerLine);
    const auto small = reporter.seconds.find("BM_MessagesUpdate/1000/iterations:50");
    const auto large = reporter.seconds.find("BM_MessagesUpdate/1000000/iterations:50");
    if (small != reporter.seconds.end() && large != reporter.seconds.end() && small->second > 0)
        std::printf("ratio messages update 1e6/1e3: %.2f\n", large->second / small->second);
    return 0;
}
