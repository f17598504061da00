#pragma once

// What the view benchmarks share: frame times in wall clock and the thread's CPU time, the
// island's one engine and window (made once, with the kit's types loaded as the island's own
// controls load them before any page opens), and the offscreen software renderer they draw with.

#include "platform/quick/ViewEngine.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <ctime>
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

// Before the application object: offscreen, drawn by Qt Quick's software renderer.
inline void useOffscreenSoftware()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

} // namespace vorlex::bench
