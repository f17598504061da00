#include "agent/AgentTexts.h"
#include "agent/perception/AXPerception.h"

#include <gtest/gtest.h>

namespace vorlex {
namespace {

UIElementInfo button(const QString& id, const QString& label)
{
    UIElementInfo info;
    info.id = id;
    info.role = QStringLiteral("AXButton");
    info.label = label;
    info.pressable = true;
    return info;
}

UIElementInfo text(const QString& id, const QString& value)
{
    UIElementInfo info;
    info.id = id;
    info.role = QStringLiteral("AXStaticText");
    info.value = value;
    return info;
}

ScreenSnapshot snapshotOf(std::vector<UIElementInfo> elements, QString title = QStringLiteral("Inbox"))
{
    ScreenSnapshot snapshot;
    snapshot.appName = QStringLiteral("Mail");
    snapshot.bundleID = QStringLiteral("org.gnome.Evolution");
    snapshot.windowTitle = std::move(title);
    snapshot.elements = std::move(elements);
    return snapshot;
}

struct LineCase {
    const char* name;
    UIElementInfo info;
    const char* line;
};

UIElementInfo with(UIElementInfo info, std::function<void(UIElementInfo&)> change)
{
    change(info);
    return info;
}

TEST(AXPerceptionText, ElementLines)
{
    const UIElementInfo field = [] {
        UIElementInfo info;
        info.id = QStringLiteral("e3");
        info.role = QStringLiteral("AXTextField");
        info.editable = true;
        info.focused = true;
        info.placeholder = QStringLiteral("Search mail");
        return info;
    }();
    const LineCase cases[] = {
        {"button without flags", button(QStringLiteral("e1"), QStringLiteral("Send")), "[e1] Button \"Send\""},
        {"subrole", with(button(QStringLiteral("e2"), QStringLiteral("Close")),
                         [](UIElementInfo& i) { i.subrole = QStringLiteral("AXCloseButton"); }),
         "[e2] Button/CloseButton \"Close\""},
        {"focused editable field with its hint", field, "[e3] TextField (hint: Search mail) <ODAKTA,editable>"},
        {"a value hides the hint", with(field, [](UIElementInfo& i) { i.value = QStringLiteral("draft"); }),
         "[e3] TextField = \"draft\" <ODAKTA,editable>"},
        {"empty value shows the hint", with(field, [](UIElementInfo& i) { i.value = QString(); }),
         "[e3] TextField (hint: Search mail) <ODAKTA,editable>"},
        {"disabled", with(button(QStringLiteral("e4"), QStringLiteral("Delete")),
                          [](UIElementInfo& i) { i.enabled = false; }),
         "[e4] Button \"Delete\" <pasif>"},
        {"line feeds and tabs", text(QStringLiteral("e5"), QStringLiteral("one\ntwo\tthree")),
         "[e5] StaticText = \"one \u23CE two three\""},
        {"quotes stay as they are", button(QStringLiteral("e6"), QStringLiteral("Say \"hi\"")),
         "[e6] Button \"Say \"hi\"\""},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(AXPerception::renderElementLine(c.info).toStdString(), c.line) << c.name;
}

TEST(AXPerceptionText, LimitsCountUserPerceivedCharacters)
{
    const QString label120 = QString(119, QLatin1Char('a')) + QStringLiteral("\U0001F1F9\U0001F1F7");
    EXPECT_EQ(AXPerception::renderElementLine(button(QStringLiteral("e1"), label120)),
              QStringLiteral("[e1] Button \"%1\"").arg(label120));
    EXPECT_EQ(AXPerception::renderElementLine(button(QStringLiteral("e1"), label120 + QLatin1Char('b'))),
              QStringLiteral("[e1] Button \"%1\u2026\"").arg(label120));
    const QString value(401, QLatin1Char('v'));
    EXPECT_EQ(AXPerception::renderElementLine(text(QStringLiteral("e2"), value)),
              QStringLiteral("[e2] StaticText = \"%1\u2026\"").arg(QString(400, QLatin1Char('v'))));
    UIElementInfo hinted;
    hinted.id = QStringLiteral("e3");
    hinted.role = QStringLiteral("AXTextField");
    hinted.placeholder = QString(61, QLatin1Char('p'));
    EXPECT_EQ(AXPerception::renderElementLine(hinted),
              QStringLiteral("[e3] TextField (hint: %1\u2026)").arg(QString(60, QLatin1Char('p'))));
}

TEST(AXPerceptionText, FullText)
{
    ScreenSnapshot snapshot = snapshotOf({button(QStringLiteral("e1"), QStringLiteral("Send"))}, QString());
    EXPECT_EQ(AXPerception::render(snapshot),
              QStringLiteral("# EKRAN DURUMU\nFrontmost app: Mail (org.gnome.Evolution)\nWindow: (untitled)\n"
                             "Focused element: none\n\n## UI ELEMENTS\n[e1] Button \"Send\"\n"));
    snapshot.elements.clear();
    snapshot.focused = text(QStringLiteral("e9"), QStringLiteral("Hi"));
    snapshot.truncated = true;
    EXPECT_EQ(AXPerception::render(snapshot),
              QStringLiteral("# EKRAN DURUMU\nFrontmost app: Mail (org.gnome.Evolution)\nWindow: (untitled)\n"
                             "Focused element: [e9] StaticText = \"Hi\"\n\n## UI ELEMENTS\n"
                             "(no readable elements found \u2014 you can look at it visually with take_screenshot)\n"
                             "\n(The list was shortened. Clickable and editable elements were kept first, so every "
                             "control you can act on is above; only plain text may be missing. Scroll and read again "
                             "instead of taking a screenshot if you need more text.)\n"));
}

TEST(AXPerceptionText, FooterSaysOnlyWhatIsTrue)
{
    ScreenSnapshot snapshot = snapshotOf({button(QStringLiteral("e1"), QStringLiteral("OK"))}, QString());
    snapshot.truncated = true;
    snapshot.controlsCut = true;
    const QString cut = AXPerception::render(snapshot);
    EXPECT_FALSE(cut.contains(QStringLiteral("every control you can act on is above"))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QStringLiteral("so some controls are missing too"))) << cut.toStdString();
    EXPECT_FALSE(cut.contains(QStringLiteral("not responding")));
    snapshot.truncated = false;
    snapshot.controlsCut = false;
    snapshot.responding = false;
    const QString stopped = AXPerception::render(snapshot);
    EXPECT_TRUE(stopped.contains(QStringLiteral("(The application is not responding")));
    EXPECT_FALSE(stopped.contains(QStringLiteral("shortened")));
}

TEST(AXPerceptionText, FairSharesKeepSmallPartsWhole)
{
    const struct {
        std::vector<int> counts;
        int budget;
        std::vector<int> shares;
    } cases[] = {
        {{2, 2}, 10, {2, 2}},
        // A long list beside two buttons: the buttons stay, the list gets the rest.
        {{501, 1, 1}, 500, {498, 1, 1}},
        {{5, 5, 5}, 10, {4, 3, 3}},
        // Fewer than one each: the first ones in order.
        {{1, 1, 1, 1}, 2, {1, 1, 0, 0}},
        {{3, 1, 1}, 4, {2, 1, 1}},
        {{4, 4}, 0, {0, 0}},
        {{}, 5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AXPerception::fairShares(c.counts, c.budget), c.shares) << testing::PrintToString(c.counts);
}

TEST(AXPerceptionText, SiteHint)
{
    const struct {
        const char* bundle;
        const char* title;
        bool hint;
    } cases[] = {
        {"google-chrome", "Inbox - Gmail", true},
        {"org.mozilla.firefox", "GMAIL", true},
        {"com.Safari.like", "Gmail", true},
        {"google-chrome", "Calendar", false},
        {"org.gnome.Evolution", "Gmail", false},
    };
    for (const auto& c : cases) {
        ScreenSnapshot snapshot = snapshotOf({}, QString::fromLatin1(c.title));
        snapshot.bundleID = QString::fromLatin1(c.bundle);
        EXPECT_EQ(AXPerception::siteHint(snapshot).has_value(), c.hint) << c.bundle << " " << c.title;
        EXPECT_EQ(AXPerception::render(snapshot).contains(QStringLiteral("Gmail keyboard shortcuts")), c.hint);
    }
}

std::vector<UIElementInfo> buttons(int count, int from = 1)
{
    std::vector<UIElementInfo> list;
    for (int i = from; i < from + count; ++i)
        list.push_back(button(QStringLiteral("e%1").arg(i), QStringLiteral("B%1").arg(i)));
    return list;
}

TEST(AXPerceptionText, ChangesOnly)
{
    const ScreenSnapshot previous = snapshotOf(buttons(10));
    // Six of ten unchanged: the changes-only text, with four changed lines and the gone ids.
    std::vector<UIElementInfo> now = buttons(6);
    for (int i = 11; i <= 14; ++i)
        now.push_back(button(QStringLiteral("e%1").arg(i), QStringLiteral("New %1").arg(i)));
    const QString diff = AXPerception::renderDiff(snapshotOf(now), previous);
    EXPECT_EQ(diff, QStringLiteral("# EKRAN DURUMU (only what changed since your previous read)\n"
                                   "Frontmost app: Mail (org.gnome.Evolution) \u2014 same app and window as before\n"
                                   "Focused element: none\n\n## CHANGED OR NEW ELEMENTS\n"
                                   "[e11] Button \"New 11\"\n[e12] Button \"New 12\"\n[e13] Button \"New 13\"\n"
                                   "[e14] Button \"New 14\"\n"
                                   "\n## NO LONGER LISTED (gone, or just not included this time)\n[e7] [e8] [e9] [e10]\n"
                                   "\n(6 elements are unchanged from your previous read \u2014 their ids and everything "
                                   "you already know about them are still valid. No need to read the screen again for "
                                   "them.)\n"));
    // Nothing changed: "(none)".
    EXPECT_TRUE(AXPerception::renderDiff(previous, previous).contains(QStringLiteral("ELEMENTS\n(none)\n")));
    // An id listed twice before is named once among the gone ones.
    std::vector<UIElementInfo> doubled = buttons(10);
    doubled.push_back(button(QStringLiteral("e10"), QStringLiteral("B10")));
    EXPECT_TRUE(AXPerception::renderDiff(snapshotOf(buttons(9)), snapshotOf(doubled))
                    .contains(QStringLiteral("this time)\n[e10]\n")));
}

TEST(AXPerceptionText, ChangesOnlyFallsBackToTheFullText)
{
    const ScreenSnapshot previous = snapshotOf(buttons(10));
    std::vector<UIElementInfo> halfChanged = buttons(5);
    for (int i = 11; i <= 15; ++i)
        halfChanged.push_back(button(QStringLiteral("e%1").arg(i), QStringLiteral("New")));
    ScreenSnapshot otherBundle = previous;
    otherBundle.bundleID = QStringLiteral("org.gnome.Nautilus");
    ScreenSnapshot otherTitle = previous;
    otherTitle.windowTitle = QStringLiteral("Sent");
    ScreenSnapshot otherName = previous;
    otherName.appName = QStringLiteral("Evolution");
    const struct {
        const char* name;
        ScreenSnapshot current;
        ScreenSnapshot previous;
        bool full;
    } cases[] = {
        {"five of ten unchanged", snapshotOf(halfChanged), previous, true},
        {"another application", otherBundle, previous, true},
        {"another window title", otherTitle, previous, true},
        {"nothing listed now", snapshotOf({}), previous, true},
        {"nothing listed before", previous, snapshotOf({}), true},
        {"only the application name differs", otherName, previous, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AXPerception::renderDiff(c.current, c.previous) == AXPerception::render(c.current), c.full)
            << c.name;
}

TEST(AgentTexts, NameNoFacilityOfAnotherDesktop)
{
    const QString texts[] = {AgentTexts::accessibilityNotGranted(), AgentTexts::noApplicationFound(QStringLiteral("x")),
                             AgentTexts::screenNotReadable()};
    for (const QString& text : texts)
        for (const char* word :
             {"System Settings", "Privacy & Security", "Finder", "AppleScript", "Cmd", "the Mac", "macOS", "bundle identifier"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(word))) << word;
}

} // namespace
} // namespace vorlex
