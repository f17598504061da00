// A meeting's transcript scrolled on its page: 5,000 segments beside 50, each frame moving the
// list 10 px further and drawn in software at 380 × 380 in one engine and window, as the
// island's. The list builds only the rows near the view, so the long transcript's frames should
// cost about what the short one's do. Prints the median, 95th percentile and worst frame in
// wall clock and thread CPU time, and the long transcript's median beside the short one's;
// target: at most 1.5×.
#include "meetings/Meeting.h"
#include "meetings/views/MeetingDetailModel.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace vorlex;

namespace {

using bench::Frames;
using bench::sharedWindow;
using bench::threadCpuMs;

std::map<int, Frames> scrolling;

Meeting transcribed(int count)
{
    Meeting m;
    m.id = QUuid::createUuid();
    m.title = QStringLiteral("Quarterly review");
    m.startedAt = QDateTime::currentDateTimeUtc().addSecs(-4 * 3600);
    m.endedAt = m.startedAt.addSecs(3 * 3600);
    m.state = MeetingState::ready;
    for (int i = 0; i < count; ++i) {
        TranscriptSegment s;
        s.id = QUuid::createUuid();
        s.speaker = i % 3 ? TranscriptSegment::Speaker::others : TranscriptSegment::Speaker::me;
        if (s.speaker == TranscriptSegment::Speaker::others) {
            s.speakerName = QStringLiteral("Speaker %1").arg(i % 4);
            s.speakerIndex = i % 4;
        }
        s.start = 2.1 * i;
        s.end = s.start + 2;
        // Lengths that vary, so rows of one and of two lines follow each other.
        s.text = QStringLiteral("We went through the figures of the quarter")
                 + (i % 2 ? QStringLiteral(" and what they mean for the launch next month.") : QStringLiteral("."));
        m.segments.push_back(s);
    }
    return m;
}

void BM_ScrollTranscript(benchmark::State& bench)
{
    const int count = int(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        MeetingDetailModel detail{NotchActions{}};
        detail.setMeeting(transcribed(count));
        detail.toggleTranscript();
        std::unique_ptr<QQuickItem> view = bench::openPage(
            "import QtQuick\nimport Vorlex.Meetings.Views\n"
            "Item { id: host; required property MeetingDetailModel page\n"
            "MeetingDetailList { anchors.fill: parent; detail: host.page } }\n",
            &detail);
        QQuickItem* list = view->childItems().value(0);
        bench.ResumeTiming();
        const double top = list->property("contentY").toDouble();
        for (int i = 1; i <= 120; ++i) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            list->setProperty("contentY", top + 10 * i);
            QCoreApplication::processEvents();
            sharedWindow().grabWindow();
            scrolling[count].wall.push_back(double(frame.nsecsElapsed()) / 1e6);
            scrolling[count].cpu.push_back(threadCpuMs() - cpuStart);
        }
        bench.PauseTiming();
        view.reset();
        bench.ResumeTiming();
    }
}
// The short transcript first and last, so neither runs only on a warm or a cold engine.
BENCHMARK(BM_ScrollTranscript)->Arg(50)->Arg(5000)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    bench::printFramesHead(36);
    for (const int count : {50, 5000})
        bench::printFrames("scroll, " + std::to_string(count) + " segments", scrolling[count], 36);
    const double shortMedian = bench::percentile(scrolling[50].wall, 0.5);
    const double longMedian = bench::percentile(scrolling[5000].wall, 0.5);
    const double ratio = shortMedian > 0 ? longMedian / shortMedian : 0;
    std::printf("median scroll frame: 5,000 segments %.2f ms, 50 segments %.2f ms (%.2fx)\n", longMedian, shortMedian, ratio);
    std::printf("target: 5,000 segments at most 1.5x the 50: %s\n", ratio > 0 && ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
