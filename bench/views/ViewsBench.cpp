// The chat page while a long reply streams in, at 50 deltas a second (each delta the whole text
// so far, as the state receives it), one frame per delta: the state's update, the page's layout
// and a software-rendered frame. Replies: English in paragraphs and as one paragraph, a line of
// 20,000 characters without a space, Chinese (no spaces at all) and 2,000 short lines. Prints
// each reply's median, 95th percentile and worst frame over all runs, and each reply's median
// beside the English paragraphs'; targets: every worst frame under 16 ms (a 60 Hz frame), every
// other reply within 2x of English. The same figures in the thread's CPU time follow: on a
// shared machine the wall-clock worst frames are the other programs' time slices.
#include "foundation/SettingsStore.h"
#include "platform/quick/ViewEngine.h"
#include "state/AppState.h"
#include "state/views/ChatPageModel.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vorlex;

namespace {

constexpr int deltasPerSecond = 50;
constexpr int deltaLength = 100;

struct Reply {
    const char* name;
    QString text;
};

// Sentences repeated up to length, with a paragraph break after every fourth when asked.
QString repeated(const QString& sentence, qsizetype length, bool paragraphs)
{
    QString text;
    for (int i = 0; text.size() < length; ++i)
        text += paragraphs && i % 4 == 3 ? sentence.trimmed() + QStringLiteral("\n\n") : sentence;
    return text.left(length);
}

const std::array<Reply, 5>& replies()
{
    static const std::array<Reply, 5> all = [] {
        const QString english = QStringLiteral(
            "The island keeps the conversation in view while the reply grows, one delta at a time; "
            "long words like Donaudampfschifffahrtsgesellschaft wrap inside the bubble. ");
        const QString chinese = QStringLiteral("回复变长时，岛屿会让对话一直可见，每次只追加一小段；"
                                               "长句子在气泡里换行，数字和标点保持原位。");
        QString lines;
        for (int i = 1; i <= 2000; ++i)
            lines += QStringLiteral("%1. item %2\n").arg(i).arg(i * 7 % 1000);
        return std::array<Reply, 5>{Reply{"English in paragraphs", repeated(english, 20'000, true)},
                                    Reply{"English, one paragraph", repeated(english, 20'000, false)},
                                    Reply{"20,000 characters, no space", repeated(QStringLiteral("Donaudampfschifffahrt"), 20'000, false)},
                                    Reply{"Chinese in paragraphs", repeated(chinese, 20'000, true)},
                                    Reply{"2,000 short lines", lines.trimmed()}};
    }();
    return all;
}

// Every frame time of every run, per reply, in milliseconds: wall clock and this thread's CPU.
std::array<std::vector<double>, 5> frames;
std::array<std::vector<double>, 5> cpuFrames;

using bench::threadCpuMs;

void BM_StreamedReply(benchmark::State& bench)
{
    const QString& text = replies()[size_t(bench.range(0))].text;
    std::vector<double>& times = frames[size_t(bench.range(0))];
    std::vector<double>& cpuTimes = cpuFrames[size_t(bench.range(0))];
    for (auto _ : bench) {
        bench.PauseTiming();
        // A home of its own each run, so that nothing the state stores lands in the user's.
        bench::ScratchHome home;
        SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
        AppState state(settings);
        state.openChat();
        state.appendChatMessage(ChatMessage::make(ChatMessage::Role::user, QStringLiteral("Tell me everything.")));
        state.beginInteraction(AppState::Phase::thinking, QString(), QString());
        ChatPageModel page(state, NotchActions{});
        QQmlEngine engine;
        ViewEngine::prepare(engine);
        QQmlComponent component(&engine);
        component.setData("import Vorlex.State.Views\nChatView {}\n", QUrl());
        std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(&page)}})));
        QQuickWindow window;
        window.resize(380, 480);
        view->setParentItem(window.contentItem());
        view->setWidth(380);
        window.show();
        QCoreApplication::processEvents();
        bench.ResumeTiming();

        for (qsizetype end = deltaLength; end < text.size() + deltaLength; end += deltaLength) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            state.appendStreamingDelta(text.left(std::min(end, text.size())));
            QCoreApplication::processEvents();
            window.grabWindow();
            times.push_back(double(frame.nsecsElapsed()) / 1e6);
            cpuTimes.push_back(threadCpuMs() - cpuStart);
        }
        bench.PauseTiming();
        view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_StreamedReply)->ArgName("reply")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nstreamed at %d deltas a second of %d characters, one software-rendered frame each (ms):\n",
                deltasPerSecond, deltaLength);
    bool met = true;
    for (const bool cpu : {false, true}) {
        const auto& table = cpu ? cpuFrames : frames;
        std::printf("%s\n%-30s %8s %8s %8s %8s %10s\n", cpu ? "thread CPU time:" : "wall clock:", "reply", "frames",
                    "median", "p95", "worst", "median/en");
        const double english = bench::percentile(table[0], 0.5);
        for (size_t i = 0; i < replies().size(); ++i) {
            if (table[i].empty())
                continue;
            const double median = bench::percentile(table[i], 0.5);
            const double worst = *std::max_element(table[i].begin(), table[i].end());
            const double ratio = english > 0 ? median / english : 0;
            if (!cpu)
                met = met && worst < 16 && (i < 2 || ratio <= 2);
            std::printf("%-30s %8zu %8.2f %8.2f %8.2f %9.2fx\n", replies()[i].name, table[i].size(), median,
                        bench::percentile(table[i], 0.95), worst, ratio);
        }
    }
    std::printf("targets (wall clock): every worst frame < 16 ms, every other reply's median <= 2x English: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
