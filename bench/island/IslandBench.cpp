// The island's frames while it moves: the spring from the status line to the settings page and
// back, the phase cloud's glows with the activity bars running in a moving phase, the home menu
// opening from the closed island, each page host opening from the home menu, a card of the
// features page opening and closing, and the first-run tour turning its pages and running its
// level wave. Each is
// software-rendered offscreen at 60 frames a second of wall time, at scale 1 and at scale 2 (a
// child run each, since the scale is fixed when the application starts). Prints each case's
// median and worst frame in wall-clock and thread CPU time; target: every worst frame under
// 16 ms (a 60 Hz frame). On a shared machine the wall-clock worst frames include the other
// programs' time slices; the CPU figures do not.
#include "support/BenchSupport.h"
#include "foundation/SettingsStore.h"
#include "guides/FeaturesView.h"
#include "guides/OnboardingView.h"
#include "notch/NotchView.h"
#include "platform/quick/ViewEngine.h"
#include "state/AppState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace vorlex;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Frames {
    std::vector<double> wall;
    std::vector<double> cpu;
};

using vorlex::bench::median;

double worst(const std::vector<double>& times)
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Renders frames for `seconds` of wall time at 60 a second, timing each.
void renderFor(QQuickWindow& window, double seconds, Frames& out)
{
    QElapsedTimer total;
    total.start();
    qint64 next = 0;
    while (total.elapsed() < qint64(seconds * 1000)) {
        while (total.elapsed() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        next += 16;
        QElapsedTimer frame;
        frame.start();
        const double cpu = threadCpuMs();
        QCoreApplication::processEvents();
        window.grabWindow();
        out.wall.push_back(double(frame.nsecsElapsed()) / 1e6);
        out.cpu.push_back(threadCpuMs() - cpu);
    }
}

int runAtThisScale()
{
    QTemporaryDir home;
    for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(folder, home.path().toUtf8());
    SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
    AppState state(settings);
    NotchView view(state, 0, 32, NotchActions{});
    QQmlEngine engine;
    ViewEngine::prepare(engine);
    QQmlComponent component(&engine);
    // The island; its header holds the activity bars.
    component.setData("import QtQuick\nimport Vorlex.Notch\n"
                      "Item { id: root; required property NotchView view\n"
                      "  Island { anchors.fill: parent; view: root.view } }\n",
                      QUrl());
    std::unique_ptr<QQuickItem> root(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("view"), QVariant::fromValue(&view)}})));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(591, 32 + 560);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(591, 32 + 560));
    window.show();
    QCoreApplication::processEvents();

    state.setVisible(true);
    state.setTitle(QStringLiteral("Working"));
    Frames settle;
    renderFor(window, 0.6, settle);

    Frames spring;
    for (int i = 0; i < 3; ++i) {
        state.openSettings();
        renderFor(window, 0.6, spring);
        state.setSettingsOpen(false);
        renderFor(window, 0.6, spring);
    }
    Frames glows;
    for (AppState::Phase phase : {AppState::Phase::listening, AppState::Phase::thinking, AppState::Phase::speaking}) {
        state.setPhase(phase);
        state.setLevel(phase == AppState::Phase::listening ? 0.7 : 0);
        renderFor(window, 1.5, glows);
    }

    state.setPhase(AppState::Phase::idle);
    state.setVisible(false);
    state.setTitle(QString());
    renderFor(window, 0.6, settle);

    // The home menu from the closed island, three times; its view is made on each opening.
    Frames menu;
    for (int i = 0; i < 3; ++i) {
        state.openMenu();
        renderFor(window, 0.6, menu);
        state.closeMenu();
        renderFor(window, 0.6, settle);
    }

    // Each page host from the home menu, and back.
    struct Host {
        const char* name;
        std::function<void()> open;
        Frames frames;
    };
    std::vector<Host> hosts{
        {"settings", [&] { state.openSettings(); }, {}},
        {"tasks", [&] { state.openTasks(); }, {}},
        {"reminders", [&] { state.openReminders(); }, {}},
        {"meetings", [&] { state.openMeetings(); }, {}},
        {"connections", [&] { state.openConnections(); }, {}},
        {"features", [&] { state.openFeatures(); }, {}},
        {"shortcuts", [&] { state.openShortcuts(); }, {}},
        {"clipboard", [&] { state.openClipboard(); }, {}},
        {"drop zone", [&] { state.closeMenu(); state.setDropTargeted(true); }, {}},
        {"status line", [&] {
             state.closeMenu();
             state.setVisible(true);
             state.setTitle(QStringLiteral("Reading the screen"));
             state.setDetail(QStringLiteral("Looking for the spelling options"));
         }, {}},
    };
    for (Host& host : hosts) {
        for (int i = 0; i < 2; ++i) {
            state.openMenu();
            renderFor(window, 0.6, settle);
            host.open();
            renderFor(window, 0.6, host.frames);
            state.setDropTargeted(false);
            state.setVisible(false);
            state.setDetail(QString());
        }
    }
    // A card of the features page opening and closing, three times (its rows come and go).
    Frames card;
    auto* features = qobject_cast<FeaturesView*>(view.featuresPage());
    state.openMenu();
    renderFor(window, 0.6, settle);
    state.openFeatures();
    renderFor(window, 0.6, settle);
    for (int i = 0; i < 3; ++i) {
        features->toggle(QStringLiteral("talk"));
        renderFor(window, 0.5, card);
        features->toggle(QStringLiteral("talk"));
        renderFor(window, 0.5, card);
    }
    state.openMenu();
    renderFor(window, 0.6, settle);

    // The tour: its pages turning forwards and back (each turn makes a page with its fade-ins),
    // then the talk page's wave at a moving level.
    Frames turn;
    state.startOnboarding(0);
    renderFor(window, 0.8, settle);
    QQuickItem* tourPage = findItem(window.contentItem(), QStringLiteral("onboardingPage"));
    auto* tour = tourPage ? tourPage->property("view").value<OnboardingView*>() : nullptr;
    if (!tour) {
        std::fprintf(stderr, "the tour did not show\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        tour->advance();
        renderFor(window, 0.6, turn);
        tour->goBack();
        renderFor(window, 0.6, turn);
    }
    Frames wave;
    state.startOnboarding(3);
    renderFor(window, 0.8, settle);
    state.setPhase(AppState::Phase::listening);
    for (int i = 0; i < 30; ++i) {
        state.setLevel((i % 10) / 10.0);
        renderFor(window, 0.1, wave);
    }
    state.setPhase(AppState::Phase::idle);
    state.completeOnboarding();

    const double scale = window.devicePixelRatio();
    bool met = true;
    std::vector<std::pair<std::string, const Frames*>> cases{{"spring", &spring}, {"glows and bars", &glows},
                                                             {"home menu opens", &menu}};
    for (const Host& host : hosts)
        cases.emplace_back(std::string("page ") + host.name, &host.frames);
    cases.emplace_back("features card", &card);
    cases.emplace_back("tour page turn", &turn);
    cases.emplace_back("tour wave", &wave);
    for (const auto& [name, frames] : cases) {
        std::printf("scale %.0f  %-17s frames %4zu  wall median %6.2f worst %6.2f  cpu median %6.2f worst %6.2f\n",
                    scale, name.c_str(), frames->wall.size(), median(frames->wall), worst(frames->wall), median(frames->cpu),
                    worst(frames->cpu));
        met = met && worst(frames->wall) < 16;
    }
    std::printf("scale %.0f  target (wall clock): every worst frame < 16 ms: %s\n", scale, met ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("VORLEX_ISLAND_BENCH_CHILD")) {
        // One child a scale: the factor is read once, when the application starts.
        int rc = 0;
        for (const char* scale : {"1", "2"}) {
            const std::string command = std::string("VORLEX_ISLAND_BENCH_CHILD=1 QT_SCALE_FACTOR=") + scale + " '"
                + argv[0] + "'";
            rc |= std::system(command.c_str());
        }
        return rc == 0 ? 0 : 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return runAtThisScale();
}
