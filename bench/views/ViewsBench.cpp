// The chat page while a long reply streams in: a 20,000-character reply arriving at 50 deltas a
// second (each delta the whole text so far, as the state receives it), one frame per delta:
// the state's update, the page's layout and a software-rendered frame. Prints the worst frame
// time; target under 16 ms, one display frame.
#include "foundation/SettingsStore.h"
#include "platform/quick/ViewEngine.h"
#include "state/AppState.h"
#include "state/views/ChatPageModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vorlex;

namespace {

constexpr int replyLength = 20'000;
constexpr int deltasPerSecond = 50;
// 200 deltas of 100 characters: four seconds of stream.
constexpr int deltaLength = 100;

double worstFrameMs[2] = {0, 0};

// With paragraphs as a model writes them (a break every few sentences), or as one paragraph:
// the worst case, which every delta lays out again in full.
QString reply(bool paragraphs)
{
    const QString sentence = QStringLiteral(
        "The island keeps the conversation in view while the reply grows, one delta at a time; "
        "long words like Donaudampfschifffahrtsgesellschaft wrap inside the bubble. ");
    QString text;
    for (int i = 0; text.size() < replyLength; ++i)
        text += paragraphs && i % 4 == 3 ? sentence.trimmed() + QStringLiteral("\n\n") : sentence;
    return text.left(replyLength);
}

void BM_StreamedReply(benchmark::State& bench)
{
    QTemporaryDir home;
    SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
    const QString text = reply(bench.range(0) == 1);
    for (auto _ : bench) {
        bench.PauseTiming();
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

        double worst = 0;
        double total = 0;
        int frames = 0;
        std::vector<double> times;
        qint64 updateNs = 0;
        for (qsizetype end = deltaLength; end <= text.size(); end += deltaLength) {
            QElapsedTimer frame;
            frame.start();
            state.appendStreamingDelta(text.left(end));
            QCoreApplication::processEvents();
            updateNs += frame.nsecsElapsed();
            window.grabWindow();
            const double ms = double(frame.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        state.finishStreamingMessage();
        bench.counters["worst_frame_ms"] = worst;
        bench.counters["mean_frame_ms"] = total / frames;
        bench.counters["p95_frame_ms"] = times[times.size() * 95 / 100];
        bench.counters["median_frame_ms"] = times[times.size() / 2];
        bench.counters["frames"] = frames;
        bench.counters["mean_update_ms"] = double(updateNs) / 1e6 / frames;
        worstFrameMs[bench.range(0)] = std::max(worstFrameMs[bench.range(0)], worst);
        bench.PauseTiming();
        view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_StreamedReply)->ArgName("paragraphs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("streamed %d characters at %d deltas a second: worst frame %.2f ms with paragraphs, %.2f ms as one "
                "paragraph (target < 16 ms)\n",
                replyLength, deltasPerSecond, worstFrameMs[1], worstFrameMs[0]);
    return 0;
}
