// One paint of the "Tables" and "Varnox" pages, target under 5 ms each:
//
//   PaintAfterTick  a cycle's redraw: the counter and the twelve current
//                   values changed, OnUpdate, and the event processing that
//                   rewrites the cells and draws the form (with the repaint
//                   of the cells whose text changed)
//   RepaintForm     a synchronous repaint of the whole form, nothing changed
//
// PaintAfterTick runs with the default tag names, and again with long names
// on every output and input that wrap over their cells' lines (Latin, and
// Hebrew and Arabic).
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include "CTarvoDoc.h"
#include "View_3.h"
#include "View_7.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <clocale>
#include <memory>

namespace {

// A document without plant and timer in a fresh data folder.
struct BenchDoc {
    BenchDoc()
    {
        for (const char* sub : {"PLT", "MHE", "MPC"}) QDir(dir.path()).mkdir(QString::fromLatin1(sub));
        qputenv("JT_HOME", dir.path().toLocal8Bit());
        doc = std::make_unique<CTarvoDoc>(20000u, false);
    }
    ~BenchDoc() { doc.reset(); }
    QTemporaryDir dir;
    std::unique_ptr<CTarvoDoc> doc;
};

// What a cycle changes on the pages.
void Tick(CTarvoDoc& doc)
{
    const auto lock = doc.LockDocument();
    doc.m_counter = static_cast<uint16_t>((doc.m_counter + 1) % 64000);
    for (int i = 0; i < CTarvoDoc::NY; ++i) doc.m_yCur[i] += 0.001;
    for (int j = 0; j < CTarvoDoc::NU; ++j) doc.m_uCur[j] -= 0.001;
}

// Tag names for the outputs, then the inputs, taken in turn.
using Names = QStringList (*)();
QStringList DefaultNames() { return {}; }
QStringList LongNames()
{
    return {QStringLiteral("Bottom Reflux Temp Controller"), QStringLiteral("Intermediate Reflux Duty Valve")};
}
QStringList RightToLeftNames()
{
    return {QString::fromUtf8("\u062f\u0631\u062c\u0629 \u0627\u0644\u062d\u0631\u0627\u0631\u0629"),
            QString::fromUtf8("\u05d8\u05de\u05e4\u05e8\u05d8\u05d5\u05e8\u05ea \u05e8\u05d0\u05e9"),
            QString::fromUtf8("TI-101 \u062f\u0631\u062c\u0629 \u0627\u0644\u062d\u0631\u0627\u0631\u0629")};
}

void SetNames(CTarvoDoc& doc, const QStringList& names)
{
    if (names.isEmpty()) return;
    const auto lock = doc.LockDocument();
    for (int i = 0; i < CTarvoDoc::NY; ++i) doc.yName[i] = names.at(i % names.size()).toStdU16String();
    for (int j = 0; j < CTarvoDoc::NU; ++j) doc.uName[j] = names.at((CTarvoDoc::NY + j) % names.size()).toStdU16String();
}

template <class Page, Names names = DefaultNames>
void PaintAfterTick(benchmark::State& state)
{
    BenchDoc home;
    SetNames(*home.doc, names());
    Page page(home.doc.get());
    page.resize(1366, 720);  // the tab page of the fixed main window
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        Tick(*home.doc);
        page.OnUpdate();
        QApplication::processEvents();
    }
}

template <class Page>
void RepaintForm(benchmark::State& state)
{
    BenchDoc home;
    Page page(home.doc.get());
    page.resize(1366, 720);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) page.Surface()->repaint();
}

BENCHMARK_TEMPLATE(PaintAfterTick, View_3)->Name("TablesPage/PaintAfterTick")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PaintAfterTick, View_7)->Name("VarnoxPage/PaintAfterTick")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PaintAfterTick, View_3, LongNames)
    ->Name("TablesPage/PaintAfterTick/LongNames")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PaintAfterTick, View_7, LongNames)
    ->Name("VarnoxPage/PaintAfterTick/LongNames")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PaintAfterTick, View_3, RightToLeftNames)
    ->Name("TablesPage/PaintAfterTick/RightToLeftNames")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PaintAfterTick, View_7, RightToLeftNames)
    ->Name("VarnoxPage/PaintAfterTick/RightToLeftNames")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RepaintForm, View_3)->Name("TablesPage/RepaintForm")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(RepaintForm, View_7)->Name("VarnoxPage/RepaintForm")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
