// The island's settings page: opening it (the state's switch, the page's view and items, one
// software-rendered frame) beside opening the chat page the same way (target at most 2×); the
// worst frame when the sidebar switches through the ten categories (target under 16 ms, a
// 60 Hz frame); and a keystroke to its frame in the bug report's 4,000-character editor beside
// one in the chat input holding as many characters (target at most 1.5×). The runs of each
// pair alternate, so a change of the machine's load meets both alike; medians (of 41 openings),
// with the thread's CPU time beside the wall clock.
#include "foundation/SettingsStore.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewSource.h"
#include "state/AppState.h"
#include "state/views/ChatPageModel.h"
#include "support/BenchSupport.h"
#include "support/ViewFrames.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtQml/QQmlComponent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace vorlex;

namespace {

constexpr int openings = 41;
constexpr int categoryRounds = 5;
constexpr int keystrokes = 60;
constexpr qsizetype editorLength = 3990;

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

QQuickWindow& window() { return bench::sharedWindow(); }

void frame()
{
    QCoreApplication::processEvents();
    window().grabWindow();
}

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
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    window().resize(size.toSize());
    view->setParentItem(window().contentItem());
    view->setSize(size);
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

// One key typed and then taken back, so the text keeps its length; each is timed to its frame.
void type(QQuickItem* input, Times& times)
{
    input->forceActiveFocus();
    frame();
    for (int i = 0; i < keystrokes; ++i) {
        const bool letter = i % 2 == 0;
        const Qt::Key key = letter ? Qt::Key_A : Qt::Key_Backspace;
        const QString text = letter ? QStringLiteral("a") : QString();
        times.time([&] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&window(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&window(), &release);
            frame();
        });
    }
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
    SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
    AppState state(settings);
    SettingsViewSource source(state, nullptr, SettingsView::Actions{});
    ChatPageModel chat(state, NotchActions{});
    window().show();

    // The first of each is left out: it compiles the QML files and loads the fonts. Each opening
    // is also split into making the items (the view and its QML) and drawing the first frame.
    Times settingsOpen;
    Times chatOpen;
    Times settingsMake;
    Times settingsDraw;
    for (int i = 0; i <= openings; ++i) {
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
        if (i == 0)
            continue;
        settingsOpen.wall.push_back(settingsRun.wall.front());
        settingsOpen.cpu.push_back(settingsRun.cpu.front());
        settingsMake.wall.push_back(made);
        settingsDraw.wall.push_back(settingsRun.wall.front() - made);
        chatOpen.wall.push_back(chatRun.wall.front());
        chatOpen.cpu.push_back(chatRun.cpu.front());
    }

    // The sidebar through every category, from the one shown before.
    Times categories;
    std::map<QString, double> worstByCategory;
    {
        state.openSettings();
        auto page = make("import Vorlex.Settings\nSettingsPage {}\n", {{QStringLiteral("source"), QVariant::fromValue(&source)}},
                         QSizeF(600, 520));
        frame();
        auto* view = qvariant_cast<SettingsView*>(page->property("settings"));
        for (int round = 0; round < categoryRounds; ++round)
            for (SettingsCategory category : SettingsCategory::allCases()) {
                categories.time([&] {
                    view->setCategory(category);
                    frame();
                });
                double& worst = worstByCategory[category.rawValue()];
                worst = std::max(worst, categories.wall.back());
            }
        state.setSettingsOpen(false);
    }

    // Keystrokes, alternating between a settings editor and the chat input of the same length.
    Times editorKeys;
    Times chatKeys;
    const QString text = QString(editorLength, QLatin1Char('x'));
    for (int round = 0; round < 3; ++round) {
        {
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
            type(find(form.get(), QStringLiteral("textEditorInput")), editorKeys);
        }
        {
            state.openChat();
            chat.setDraft(text);
            auto page = make("import Vorlex.State.Views\nChatView {}\n", {{QStringLiteral("page"), QVariant::fromValue(&chat)}},
                             QSizeF(380, 480));
            frame();
            type(find(page.get(), QStringLiteral("chatField")), chatKeys);
        }
    }

    std::printf("settings page, software-rendered frames (ms):\n");
    std::printf("  %-6s %-28s %8s   %-24s %8s   %7s\n", "", "measured", "median", "baseline", "median", "ratio");
    printPair("settingsOpen → first frame", settingsOpen, chatOpen, "chat page's first frame");
    std::printf("  of which making the items %.2f ms, the first frame %.2f ms (medians, wall)\n",
                settingsMake.median(false), settingsDraw.median(false));
    printPair("keystroke → frame, editor", editorKeys, chatKeys, "chat input, same length");
    std::printf("  ten categories, %d rounds: worst frame %.2f ms (CPU %.2f), median %.2f\n", categoryRounds,
                categories.worst(false), categories.worst(true), categories.median(false));
    std::printf("  worst frame by category (wall):");
    for (const auto& [name, worst] : worstByCategory)
        std::printf(" %s %.1f", qPrintable(name), worst);
    std::printf("\n");
    const bool met = settingsOpen.median(false) <= 2 * chatOpen.median(false) && categories.worst(false) < 16
                     && editorKeys.median(false) <= 1.5 * chatKeys.median(false);
    std::printf("targets (wall clock): opening <= 2x the chat page's, worst category frame < 16 ms, keystroke <= 1.5x "
                "the chat input's: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
