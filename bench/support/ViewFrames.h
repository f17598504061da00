#pragma once

// What the view benchmarks share: frame times in wall clock and the thread's CPU time, the
// island's one engine and window (made once, with the kit's types loaded as the island's own
// controls load them before any page opens), and the offscreen software renderer they draw with.

#include "platform/quick/ViewEngine.h"
#include "support/BenchSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace vorlex::bench {

struct Frames {
    std::vector<double> wall;
    std::vector<double> cpu;
};

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs frame (the work of one frame, drawn) and adds its wall-clock and thread CPU time to frames.
template <typename Frame>
void timeFrame(Frames& frames, Frame&& frame)
{
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = threadCpuMs();
    frame();
    frames.wall.push_back(double(wall.nsecsElapsed()) / 1e6);
    frames.cpu.push_back(threadCpuMs() - cpuStart);
}

inline QQmlEngine& sharedEngine()
{
    static QQmlEngine* engine = [] {
        auto* e = new QQmlEngine;
        ViewEngine::prepare(*e);
        QQmlComponent kit(e);
        kit.setData("import Vorlex.Platform.Quick\nKitButton { help: \"x\"; UiText { text: \"x\" } }\n", QUrl());
        delete kit.create();
        return e;
    }();
    return *engine;
}

inline QQuickWindow& sharedWindow()
{
    static QQuickWindow* window = new QQuickWindow;
    return *window;
}

// Makes qml (an import and a type) with the page model as its "page", 380 × 380 in the shared
// window, and draws its first frame.
inline std::unique_ptr<QQuickItem> openPage(const char* qml, QObject* page)
{
    QQuickWindow& window = sharedWindow();
    QQmlComponent component(&sharedEngine());
    component.setData(qml, QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(page)}})));
    window.resize(380, 380);
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(380, 380));
    window.show();
    QCoreApplication::processEvents();
    window.grabWindow();
    return view;
}

// The table's head: what the rows of printFrames show.
inline void printFramesHead(int width)
{
    std::printf("\nframes, software-rendered at 380 x 380 (ms):\n%-*s %8s %8s %8s %8s\n", width, "", "frames", "median",
                "p95", "worst");
}

// Two rows, wall clock and CPU: the number of frames, their median, 95th percentile and worst.
// False when the worst in wall clock reaches 16 ms (a 60 Hz frame).
inline bool printFrames(const std::string& name, const Frames& frames, int width)
{
    bool met = true;
    for (const bool cpu : {false, true}) {
        const std::vector<double>& times = cpu ? frames.cpu : frames.wall;
        if (times.empty())
            continue;
        const double worst = *std::max_element(times.begin(), times.end());
        if (!cpu)
            met = worst < 16;
        std::printf("%-*s %8zu %8.2f %8.2f %8.2f\n", width, (name + (cpu ? " (CPU)" : " (wall)")).c_str(), times.size(),
                    percentile(times, 0.5), percentile(times, 0.95), worst);
    }
    return met;
}

// Before the application object: offscreen, drawn by Qt Quick's software renderer.
inline void useOffscreenSoftware()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

} // namespace vorlex::bench
