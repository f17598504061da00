// One full meeting-detection check over eight candidate processes of 40 windows each (320
// windows, none a meeting, so every row reads its application's titles), beside a bare xcb read
// of the same list and properties in the same run: _NET_CLIENT_LIST, then every window's
// _NET_WM_PID, WM_CLASS, _NET_WM_NAME and WM_NAME asked for at once, with no decision in between.
// Target: a check takes at most 1.5 x the bare read.
#include "support/BenchSupport.h"
#include "meetings/MeetingDetector.h"
#include "platform/x11/X11Connection.h"
#include "support/DesktopHarness.h"
#include "support/WindowFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vorlex;

namespace {

constexpr int kRounds = 41;
constexpr int kWindowsEach = 40;

using vorlex::bench::median;

// The bare read; the number of replies that carried a title.
int bareRead(X11Connection& x)
{
    xcb_connection_t* c = x.connection();
    const xcb_atom_t pid = x.atom("_NET_WM_PID"), netName = x.atom("_NET_WM_NAME"), utf8 = x.atom("UTF8_STRING");
    const std::vector<uint32_t> windows = x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size() * 4);
    for (uint32_t window : windows) {
        cookies.push_back(xcb_get_property(c, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1));
        cookies.push_back(xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        cookies.push_back(xcb_get_property(c, 0, window, netName, utf8, 0, 1024));
        cookies.push_back(xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024));
    }
    int titled = 0;
    for (size_t i = 0; i < cookies.size(); ++i) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], nullptr);
        if (reply && i % 4 == 2 && xcb_get_property_value_length(reply) > 0)
            ++titled;
        std::free(reply);
    }
    return titled;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    test::DesktopHarness harness;
    harness.SetUp();
    if (!test::DesktopHarness::instance()) {
        std::fprintf(stderr, "the desktop did not start\n");
        return 1;
    }
    // One process for each row that has a Linux build, and a second Chromium, which its row
    // passes over for the first instance; each with the WM_CLASS its application sets.
    const std::pair<const char*, const char*> executables[] = {
        {"zoom", "zoom"},           {"teams", "Microsoft Teams - Preview"}, {"teams-for-linux", "teams-for-linux"},
        {"google-chrome", "Google-chrome"}, {"firefox-esr", "firefox-esr"}, {"msedge", "Microsoft-edge"},
        {"brave", "Brave-browser"}, {"chromium", "Chromium"}};
    std::vector<std::unique_ptr<test::WindowFixture>> fixtures;
    for (const auto& [executable, className] : executables) {
        auto fixture = test::WindowFixture::start(QString::fromLatin1(executable));
        if (!fixture) {
            harness.TearDown();
            return 1;
        }
        for (int i = 0; i < kWindowsEach; ++i)
            if (!fixture->open(QString::fromLatin1(executable), QString::fromLatin1(className),
                               QStringLiteral("Window %1 of %2").arg(i).arg(QString::fromLatin1(executable)))) {
                harness.TearDown();
                return 1;
            }
        fixtures.push_back(std::move(fixture));
    }
    X11Connection& x = *X11Connection::shared();
    std::vector<double> checks, bares;
    int logged = 0;
    // Alternating, so both see the same load; the first pair warms the caches of both sides.
    for (int round = 0; round <= kRounds; ++round) {
        logged = 0;
        QElapsedTimer timer;
        timer.start();
        const auto found = MeetingDetector::detect(std::nullopt, [&](const QString&) { ++logged; });
        const double checkMs = double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const int titled = bareRead(x);
        const double bareMs = double(timer.nsecsElapsed()) / 1e6;
        if (found || logged != 7 || titled != kWindowsEach * 8) {
            std::fprintf(stderr, "the check or the bare read saw something else (%d rows logged, %d titles)\n", logged, titled);
            harness.TearDown();
            return 1;
        }
        if (round > 0) {
            checks.push_back(checkMs);
            bares.push_back(bareMs);
        }
    }
    const double check = median(checks), bare = median(bares);
    std::printf("%10s %12s %12s %8s\n", "windows", "check (ms)", "bare (ms)", "ratio");
    std::printf("%10d %12.2f %12.2f %8.2f\n", kWindowsEach * 8, check, bare, check / bare);
    std::printf("target check <= 1.5 x the bare read: %s\n", check <= 1.5 * bare ? "met" : "missed");
    fixtures.clear();
    harness.TearDown();
    return 0;
}
