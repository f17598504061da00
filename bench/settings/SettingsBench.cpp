// The island's settings page: opening it (the state's switch, the page's view and items, one
// software-rendered frame) beside opening the chat page the same way (target at most 2×), and
// the frames after the first until the page is complete, since the category's sections come a
// frame later and their parts below the fold after them, and the frames while the other pages
// are made in the background; the worst frame when the sidebar switches through the ten
// categories, each to its complete page, on a newly opened page once those are made (their
// frames counted too) and then again (each shown as it was kept; target under 16 ms, a 60 Hz
// frame, for both), and each category clicked at once, while they are made; and a keystroke to its frame in the bug report's
// 4,000-character editor beside one in the chat input holding as many characters (target at
// most 1.5×), a few keys in each by turns. The runs of each pair alternate, so a change of the
// machine's load meets both alike; medians (of 41 openings), with the thread's CPU time beside
// the wall clock. Last, the longest main-thread stall while the activity page loads the
// statistics of a 100,000-entry history and then deletes it (target under 16 ms), beside the
// longest stall of the same loop while idle.
#include "foundation/Job.h"
#include "foundation/SettingsStore.h"
#include "platform/quick/FrameIncubation.h"
#include "platform/quick/FrameStages.h"
#include "recall/ActivityStore.h"
#include "recall/activity/ActivityLogger.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "state/views/ChatPageModel.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlIncubationController>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <sqlite3.h>

using namespace vorlex;

namespace {

constexpr int openings = 41;
constexpr int categoryRounds = 5;
constexpr int keyTurns = 50;
constexpr int keysPerTurn = 4;
constexpr qsizetype editorLength = 3990;
constexpr int historyEntries = 100000;

struct Times {
    std::vector<double> wall;
    std::vector<double> cpu;

    void time(const std::function<void()>& work)
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::threadCpuMs();
        work();
        cpu.push_back(bench::threadCpuMs() - cpuStart);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    double median(bool inCpu) const { return bench::percentile(inCpu ? cpu : wall, 0.5); }
    double worst(bool inCpu) const
    {
        const auto& times = inCpu ? cpu : wall;
        return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    }
};

// A window for each size a page is shown at, shown once and never resized: resizing one window
// between the pages would make each opening's first frame a new exposure of a new backing store.
// Closed before the application goes: a window that outlives it crashes the exit.
std::map<std::pair<int, int>, std::unique_ptr<QQuickWindow>> windows;

QQuickWindow& windowOfSize(QSize size)
{
    std::unique_ptr<QQuickWindow>& window = windows[{size.width(), size.height()}];
    if (!window) {
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }
    return *window;
}

QQuickWindow* shownWindow = nullptr;

QQuickWindow& window() { return *shownWindow; }

// One frame as the window's own loop draws it on an update request; a grab would also copy
// the whole window into a new image, a cost of the measuring and not of the page.
void frame()
{
    QCoreApplication::processEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window(), &request);
}

// Made in the island's Loader's order: the page gets its size and parent before its bindings
// run and it completes, so that no text or column is laid out at a size it is never shown at.
std::unique_ptr<QQuickItem> make(const char* qml, const QVariantMap& properties, QSizeF size)
{
    QQmlComponent component(&bench::sharedEngine());
    component.setData(qml, QUrl());
    // A component that failed to load must not be created: Qt would crash on its required
    // properties.
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.beginCreate(bench::sharedEngine().rootContext())));
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    component.setInitialProperties(view.get(), properties);
    shownWindow = &windowOfSize(size.toSize());
    // Keys go to the window that has the focus.
    window().requestActivate();
    view->setSize(size);
    view->setParentItem(window().contentItem());
    component.completeCreate();
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    return view;
}

QQuickItem* find(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find(child, name))
            return found;
    return nullptr;
}

// Whether a part of the page in view is still to come in a later frame. The stages that hold
// back the pages made ahead are not part of it, nor are the hidden pages.
bool building(QQuickItem* item)
{
    if (auto* stages = qobject_cast<FrameStages*>(item); stages && !stages->complete())
        return stages->objectName() != QLatin1String("pagesAhead");
    if (!item->isVisible())
        return false;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), building);
}

int incubating()
{
    QQmlIncubationController* controller = bench::sharedEngine().incubationController();
    return controller ? controller->incubatingObjectCount() : 0;
}

// Whether the other categories' pages are still to be made in the background, or to be started.
// (A hidden page's parts below the fold wait until it is shown.)
bool makingAhead(QQuickItem* page)
{
    auto* start = qobject_cast<FrameStages*>(find(page, QStringLiteral("pagesAhead")));
    return incubating() > 0 || (start && !start->complete());
}

// A text input in a window of its own, typed into a few keys at a time.
struct Typist {
    QQuickWindow* shown;
    QQuickItem* input;
    Times times;

    // The window is made the one with the focus, and drawn with it, before any key is timed.
    void focus()
    {
        shownWindow = shown;
        shown->requestActivate();
        for (int i = 0; i < 100 && QGuiApplication::focusWindow() != shown; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        input->forceActiveFocus();
        frame();
        frame();
    }

    // Each key typed and then taken back, so the text keeps its length; each is timed to its frame.
    void type(int keys)
    {
        focus();
        for (int i = 0; i < keys; ++i) {
            const bool letter = i % 2 == 0;
            const Qt::Key key = letter ? Qt::Key_A : Qt::Key_Backspace;
            const QString text = letter ? QStringLiteral("a") : QString();
            times.time([&] {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(shown, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(shown, &release);
                frame();
            });
        }
    }
};

// A history of window rows, a quarter of them with a screen's text, written in one transaction
// beside the store's own connection.
void fillHistory(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries(kind, started_at, ended_at, app, bundle_id, title, text) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1, &insert, nullptr);
    const QByteArray text = QByteArray("quarterly report draft figures meeting notes ").repeated(20);
    const double start = double(QDateTime::currentSecsSinceEpoch()) - 90 * 86400.0;
    for (int i = 0; i < historyEntries; ++i) {
        const bool screen = i % 4 == 0;
        const double at = start + i * 60.0;
        const QByteArray title = "window title " + QByteArray::number(i);
        sqlite3_bind_text(insert, 1, screen ? "screen_text" : "window", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 2, at);
        sqlite3_bind_double(insert, 3, at + 50);
        sqlite3_bind_text(insert, 4, "Terminal", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, "org.xterm", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, screen ? "" : title.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, screen ? text.constData() : "", -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The longest gap between the turns of a 1 ms timer on the main thread until done says so, in
// wall-clock time and in the thread's CPU time (which a loaded machine's scheduling leaves out).
struct Stall {
    double wall = 0;
    double cpu = 0;
};

Stall longestStall(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double lastCpu = bench::threadCpuMs();
    Stall longest;
    const auto turn = [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = bench::threadCpuMs();
        longest.wall = std::max(longest.wall, double(now - last) / 1e6);
        longest.cpu = std::max(longest.cpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    };
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, turn);
    ticker.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    turn();
    return longest;
}

void printPair(const char* what, const Times& measured, const Times& baseline, const char* baselineName)
{
    for (const bool cpu : {false, true}) {
        const double ratio = baseline.median(cpu) > 0 ? measured.median(cpu) / baseline.median(cpu) : 0;
        std::printf("  %-6s %-28s %8.2f   %-24s %8.2f   %6.2fx\n", cpu ? "CPU" : "wall", what, measured.median(cpu),
                    baselineName, baseline.median(cpu), ratio);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenSoftware();
    QGuiApplication app(argc, argv);
    bench::ScratchHome home;
    // Asynchronous loads advance as the island's do, a slice after each frame of the window.
    bench::sharedEngine().setIncubationController(new FrameIncubation(windowOfSize(QSize(600, 520)), incubationSliceMs));
    SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
    AppState state(settings);
    SettingsViewSource source(state, nullptr, SettingsView::Actions{});
    ChatPageModel chat(state, NotchActions{});
    // `--only=opening|categories|keys|activity` runs one part, for a profiler.
    const QString only = QCoreApplication::arguments().size() > 1 && QCoreApplication::arguments()[1].startsWith(QLatin1String("--only="))
                             ? QCoreApplication::arguments()[1].mid(7)
                             : QString();
    const auto runs = [&only](const char* part) { return only.isEmpty() || only == QLatin1String(part); };

    // The first of each is left out: it compiles the QML files and loads the fonts. Each opening
    // is also split into making the items (the view and its QML) and drawing the first frame.
    Times settingsOpen;
    Times chatOpen;
    Times settingsMake;
    Times settingsDraw;
    Times viewMake;
    // The frames after the first until the page is complete: each opening's worst and count.
    Times settingsLater;
    std::vector<double> laterFrames;
    // Then each frame while the other categories' pages are made in the background.
    Times settingsAhead;
    std::vector<double> aheadFrames;
    std::vector<double> aheadTime;
    for (int i = 0; runs("opening") && i <= openings; ++i) {
        QElapsedTimer split;
        double made = 0;
        Times settingsRun;
        std::unique_ptr<QQuickItem> settingsPage;
        settingsRun.time([&] {
            split.start();
            state.openSettings();
            settingsPage = make("import Vorlex.Settings\nSettingsPage {}\n", {{QStringLiteral("source"), QVariant::fromValue(&source)}},
                             QSizeF(600, 520));
            made = double(split.nsecsElapsed()) / 1e6;
            frame();
        });
        Times laterRun;
        while (building(settingsPage.get()))
            laterRun.time(frame);
        Times aheadRun;
        QElapsedTimer ahead;
        ahead.start();
        while (makingAhead(settingsPage.get()))
            aheadRun.time(frame);
        const double aheadMs = double(ahead.nsecsElapsed()) / 1e6;
        settingsPage.reset();
        state.setSettingsOpen(false);
        frame();
        Times chatRun;
        std::unique_ptr<QQuickItem> chatPage;
        chatRun.time([&] {
            state.openChat();
            chatPage = make("import Vorlex.State.Views\nChatView {}\n", {{QStringLiteral("page"), QVariant::fromValue(&chat)}},
                             QSizeF(380, 480));
            frame();
        });
        chatPage.reset();
        frame();
        // The view alone, which the items' time includes.
        Times viewRun;
        viewRun.time([&] { std::unique_ptr<SettingsView>(source.make(nullptr)).reset(); });
        if (i == 0)
            continue;
        viewMake.wall.push_back(viewRun.wall.front());
        settingsOpen.wall.push_back(settingsRun.wall.front());
        settingsOpen.cpu.push_back(settingsRun.cpu.front());
        settingsMake.wall.push_back(made);
        settingsDraw.wall.push_back(settingsRun.wall.front() - made);
        settingsLater.wall.push_back(laterRun.worst(false));
        settingsLater.cpu.push_back(laterRun.worst(true));
        laterFrames.push_back(double(laterRun.wall.size()));
        settingsAhead.wall.push_back(aheadRun.worst(false));
        settingsAhead.cpu.push_back(aheadRun.worst(true));
        aheadFrames.push_back(double(aheadRun.wall.size()));
        aheadTime.push_back(aheadMs);
        chatOpen.wall.push_back(chatRun.wall.front());
        chatOpen.cpu.push_back(chatRun.cpu.front());
    }

    // The sidebar through every category, from the one shown before, each switch timed to its
    // complete page: on a newly opened page, once the other pages are made in the background
    // (whose frames count among the first visits'), and then once more, where each is shown
    // again as it was kept. Then a category clicked at once, while the pages are still being
    // made, each on a page of its own: its page is finished in that frame. A first round,
    // which loads each page's types, is left out.
    struct Visits {
        Times frames;
        std::map<QString, std::vector<double>> worst;
        std::map<QString, std::vector<double>> worstCpu;
        void add(const QString& name, const Times& run)
        {
            frames.wall.insert(frames.wall.end(), run.wall.begin(), run.wall.end());
            frames.cpu.insert(frames.cpu.end(), run.cpu.begin(), run.cpu.end());
            worst[name].push_back(run.worst(false));
            worstCpu[name].push_back(run.worst(true));
        }
    };
    Visits firstVisits;
    Visits visitsAgain;
    Visits rightAway;
    const auto openPage = [&] {
        state.openSettings();
        auto page = make("import Vorlex.Settings\nSettingsPage {}\n", {{QStringLiteral("source"), QVariant::fromValue(&source)}},
                         QSizeF(600, 520));
        frame();
        while (building(page.get()))
            frame();
        return page;
    };
    const auto closePage = [&](std::unique_ptr<QQuickItem>& page) {
        page.reset();
        state.setSettingsOpen(false);
        frame();
    };
    // A category chosen and each frame until its page is complete, the first frame holding the choice.
    const auto visit = [&](SettingsView* view, QQuickItem* page, SettingsCategory category) {
        Times run;
        run.time([&] {
            view->setCategory(category);
            frame();
        });
        while (building(page))
            run.time(frame);
        return run;
    };
    for (int round = 0; runs("categories") && round <= categoryRounds; ++round) {
        auto page = openPage();
        auto* view = qvariant_cast<SettingsView*>(page->property("settings"));
        Times ahead;
        while (makingAhead(page.get()))
            ahead.time(frame);
        if (round > 0)
            firstVisits.add(QStringLiteral("(ahead)"), ahead);
        for (Visits* visits : {&firstVisits, &visitsAgain})
            for (SettingsCategory category : SettingsCategory::allCases()) {
                const Times run = visit(view, page.get(), category);
                if (round > 0)
                    visits->add(category.rawValue(), run);
            }
        closePage(page);
        // Each category clicked once the page in view is drawn and the background has begun;
        // the page opens at the category chosen last, the one before.
        for (SettingsCategory category : SettingsCategory::allCases()) {
            page = openPage();
            auto* shown = qvariant_cast<SettingsView*>(page->property("settings"));
            if (shown->category() == category) {
                closePage(page);
                continue;
            }
            while (incubating() == 0 && makingAhead(page.get()))
                frame();
            const Times run = visit(shown, page.get(), category);
            closePage(page);
            if (round > 0)
                rightAway.add(category.rawValue(), run);
        }
    }

    // Keystrokes in a settings editor and in the chat input of the same length, both kept
    // shown, a few keys in one and then as many in the other: the machine's load, and how
    // fast a core runs beside its busy sibling, change over tens of keys, so turns as short as
    // these meet both alike.
    Times editorKeys;
    Times chatKeys;
    if (runs("keys")) {
        const QString text = QString(editorLength, QLatin1Char('x'));
        auto form = make(R"(
import QtQuick
import Vorlex.Settings.Rows
Rectangle {
    id: form
    color: "#202020"
    property string message
    TextEditorField {
        x: 16; y: 16; width: 560
        text: form.message
        limit: 4000
        editorHeight: 96
        onEdited: (text) => form.message = text
    }
}
)",
                         {{QStringLiteral("message"), text}}, QSizeF(600, 520));
        frame();
        Typist editor{shownWindow, find(form.get(), QStringLiteral("textEditorInput")), {}};
        state.openChat();
        chat.setDraft(text);
        auto page = make("import Vorlex.State.Views\nChatView {}\n", {{QStringLiteral("page"), QVariant::fromValue(&chat)}},
                         QSizeF(380, 480));
        frame();
        Typist chatInput{shownWindow, find(page.get(), QStringLiteral("chatField")), {}};
        // A first turn of each, which lays out their texts at the first key, is left out.
        editor.type(keysPerTurn);
        chatInput.type(keysPerTurn);
        editor.times = {};
        chatInput.times = {};
        for (int turn = 0; turn < keyTurns; ++turn) {
            editor.type(keysPerTurn);
            chatInput.type(keysPerTurn);
        }
        editorKeys = editor.times;
        chatKeys = chatInput.times;
        state.setSettingsOpen(false);
    }

    // The activity page over a history of its own: its statistics, then its delete.
    Stall idleStall;
    Stall loadStall;
    Stall wipeStall;
    int64_t loadedCount = -1;
    if (runs("activity")) {
        const QString path = home.filePath(QStringLiteral("history.sqlite"));
        ActivityStore history(path);
        history.stats();
        fillHistory(path);
        ActivityLogger logger(history);
        SettingsView::Services services;
        services.activityStore = &history;
        services.activityLogger = &logger;
        SettingsView view(state, nullptr, PermissionStatus{}, SettingsView::Actions{}, services);
        state.openSettings();
        view.setCategory(SettingsCategory::activity);
        auto page = make("import Vorlex.Settings\nActivityPage {}\n", {{QStringLiteral("settings"), QVariant::fromValue(&view)}},
                         QSizeF(452, 520));
        frame();
        Job load = Job::start([&view](CancelToken) { return view.activity()->workFinished(); });
        while (!load.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frame();
        QElapsedTimer idle;
        idle.start();
        idleStall = longestStall([&] { return idle.elapsed() >= 500; });
        Job reload = Job::start([&view](CancelToken) { return view.activity()->loadStats(); });
        loadStall = longestStall([&] { return reload.isFinished(); });
        loadedCount = view.activityStats() ? view.activityStats()->count : -1;
        view.activity()->deleteHistory();
        Job wiped = Job::start([&view](CancelToken) { return view.activity()->workFinished(); });
        wipeStall = longestStall([&] { return wiped.isFinished(); });
        state.setSettingsOpen(false);
    }

    std::printf("settings page, software-rendered frames (ms):\n");
    std::printf("  %-6s %-28s %8s   %-24s %8s   %7s\n", "", "measured", "median", "baseline", "median", "ratio");
    printPair("settingsOpen → first frame", settingsOpen, chatOpen, "chat page's first frame");
    std::printf("  of which making the items %.2f ms (the view alone %.2f ms), the first frame %.2f ms (medians, wall)\n",
                settingsMake.median(false), viewMake.median(false), settingsDraw.median(false));
    std::printf("  then %.0f frames to the complete page, the worst of them %.2f ms (CPU %.2f; medians of the openings' worst)\n",
                bench::percentile(laterFrames, 0.5), settingsLater.median(false), settingsLater.median(true));
    std::printf("  then the other pages made in the background: %.0f frames over %.1f ms, the worst of them %.2f ms (CPU %.2f; "
                "medians of the openings'), the worst of all openings %.2f ms (CPU %.2f)\n",
                bench::percentile(aheadFrames, 0.5), bench::percentile(aheadTime, 0.5), settingsAhead.median(false),
                settingsAhead.median(true), settingsAhead.worst(false), settingsAhead.worst(true));
    printPair("keystroke → frame, editor", editorKeys, chatKeys, "chat input, same length");
    for (const auto& [visits, what] :
         {std::pair{&firstVisits, "first visits after the background's frames"}, std::pair{&visitsAgain, "visits again"},
          std::pair{&rightAway, "first visits clicked at once, while the pages are made"}}) {
        std::printf("  ten categories, %s, %d rounds, each to its complete page: worst frame %.2f ms (CPU %.2f), median %.2f\n",
                    what, categoryRounds, visits->frames.worst(false), visits->frames.worst(true), visits->frames.median(false));
        std::printf("    worst frame by category, and the median of the rounds' worst (wall):");
        for (const auto& [name, worst] : visits->worst)
            std::printf(" %s %.1f/%.1f", qPrintable(name), *std::max_element(worst.begin(), worst.end()),
                        bench::percentile(worst, 0.5));
        std::printf("\n    the same in CPU time:");
        for (const auto& [name, worst] : visits->worstCpu)
            std::printf(" %s %.1f/%.1f", qPrintable(name), *std::max_element(worst.begin(), worst.end()),
                        bench::percentile(worst, 0.5));
        std::printf("\n");
    }
    std::printf("  activity page, %lld entries, longest main-thread stall: loading the statistics %.2f ms (CPU %.2f), "
                "deleting them %.2f ms (CPU %.2f); the idle loop's %.2f ms (CPU %.2f)\n",
                qlonglong(loadedCount), loadStall.wall, loadStall.cpu, wipeStall.wall, wipeStall.cpu, idleStall.wall,
                idleStall.cpu);
    const bool met = settingsOpen.median(false) <= 2 * chatOpen.median(false) && settingsLater.median(false) < 16
                     && settingsAhead.worst(false) < 16 && firstVisits.frames.worst(false) < 16 && visitsAgain.frames.worst(false) < 16
                     && editorKeys.median(false) <= 1.5 * chatKeys.median(false) && loadStall.wall < 16 && wipeStall.wall < 16;
    std::printf("targets (wall clock): opening <= 2x the chat page's, its later frames, the background's frames and the "
                "worst category frame < 16 ms (first visits and again), keystroke <= 1.5x "
                "the chat input's, activity stalls < 16 ms: %s\n",
                met ? "met" : "NOT met");
    std::printf("a category clicked at once, while the pages are made, worst frame < 16 ms: %s\n",
                rightAway.frames.worst(false) < 16 ? "met" : "NOT met");
    bench::sharedEngine().setIncubationController(nullptr);
    windows.clear();
    return 0;
}
