// The screen text the model reads, made from a snapshot.
#include "agent/perception/AXPerception.h"

#include "foundation/Graphemes.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace vorlex {
namespace {

// The limits are counted by Graphemes, not by QString length, and the ellipsis is added on top: a
// cut label is 120 graphemes plus one.
constexpr int kLabelLimit = 120;
constexpr int kValueLimit = 400;
constexpr int kPlaceholderLimit = 60;

QString cleaned(QString text, int limit)
{
    // A line break inside a value would split the element's single line, so it becomes a visible
    // mark. This runs before the count, so the mark and its two spaces use up the limit too:
    // "a\nb" counts as 5, not 3.
    text.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (Graphemes::count(text) > limit)
        return Graphemes::prefix(text, limit) + QStringLiteral("\u2026");
    return text;
}

// Removes every "AX" in the name, not just a leading one: "AXButton" gives "Button".
QString withoutAX(QString name) { return name.remove(QStringLiteral("AX")); }

// The focused element is a field of its own in the snapshot, so it is shown even when the
// shortened element list leaves it out. It has the same line format as the list, id included.
QString focusedPiece(const ScreenSnapshot& snapshot)
{
    if (!snapshot.focused)
        return QStringLiteral("Focused element: none\n");
    return QStringLiteral("Focused element: ") + AXPerception::renderElementLine(*snapshot.focused)
        + QLatin1Char('\n');
}

} // namespace

// The line is also what renderDiff compares, so it decides what counts as a change: frame and
// pressable are not in it, and a difference in them alone goes unreported. A disabled button reads
// [e5] Button "Save" <pasif>.
QString AXPerception::renderElementLine(const UIElementInfo& info)
{
    QStringList parts;
    parts << QLatin1Char('[') + info.id + QLatin1Char(']');
    QString role = withoutAX(info.role);
    if (info.subrole && !info.subrole->isEmpty())
        role += QLatin1Char('/') + withoutAX(*info.subrole);
    parts << role;
    if (info.label && !info.label->isEmpty())
        parts << QLatin1Char('"') + cleaned(*info.label, kLabelLimit) + QLatin1Char('"');
    // Worked out once because the placeholder depends on it: a hint is shown only while the field
    // has no value.
    const bool hasValue = info.value && !info.value->isEmpty();
    if (hasValue)
        parts << QStringLiteral("= \"") + cleaned(*info.value, kValueLimit) + QLatin1Char('"');
    if (info.placeholder && !info.placeholder->isEmpty() && !hasValue)
        parts << QStringLiteral("(hint: ") + cleaned(*info.placeholder, kPlaceholderLimit) + QLatin1Char(')');
    // Only departures from the usual state are flagged; an enabled, unfocused, read-only element
    // gets no angle brackets at all.
    QStringList flags;
    if (info.focused)
        flags << QStringLiteral("ODAKTA");
    if (info.editable)
        flags << QStringLiteral("editable");
    if (!info.enabled)
        flags << QStringLiteral("pasif");
    if (!flags.isEmpty())
        parts << QLatin1Char('<') + flags.join(QLatin1Char(',')) + QLatin1Char('>');
    return parts.join(QLatin1Char(' '));
}

// Both conditions must hold: a browser by bundle id and "gmail" in the window title. The title has
// to do because the snapshot carries no page address.
std::optional<QString> AXPerception::siteHint(const ScreenSnapshot& snapshot)
{
    // Desktop-file ids are lower case ("google-chrome"), so the browser test ignores case here.
    static const QStringList browsers{QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("firefox")};
    const bool browser = std::any_of(browsers.begin(), browsers.end(), [&](const QString& name) {
        return snapshot.bundleID.contains(name, Qt::CaseInsensitive);
    });
    if (!browser || !snapshot.windowTitle.toLower().contains(QStringLiteral("gmail")))
        return std::nullopt;
    return QStringLiteral(
        "Gmail keyboard shortcuts \u2014 these reach a control in one call, no scrolling, no aiming, and they leave "
        "the cursor in the right field: \"r\" reply, \"a\" reply all, \"f\" forward, \"c\" compose, \"e\" archive, "
        "\"/\" search. Prefer them over hunting for the button.");
}

QString AXPerception::render(const ScreenSnapshot& snapshot)
{
    QString text = QStringLiteral("# EKRAN DURUMU\n");
    text += QStringLiteral("Frontmost app: ") + snapshot.appName + QStringLiteral(" (") + snapshot.bundleID
        + QStringLiteral(")\n");
    text += QStringLiteral("Window: ")
        + (snapshot.windowTitle.isEmpty() ? QStringLiteral("(untitled)") : snapshot.windowTitle) + QLatin1Char('\n');
    // The hint appears in the full text only; renderDiff does not repeat it.
    if (const auto hint = siteHint(snapshot))
        text += *hint + QLatin1Char('\n');
    text += focusedPiece(snapshot);
    text += QStringLiteral("\n## UI ELEMENTS\n");
    if (snapshot.elements.empty()) {
        text += QStringLiteral(
            "(no readable elements found \u2014 you can look at it visually with take_screenshot)\n");
    } else {
        QStringList lines;
        for (const UIElementInfo& info : snapshot.elements)
            lines << renderElementLine(info);
        text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // Independent of the shortening notes below, so both kinds can end the same text.
    if (!snapshot.responding)
        text += QStringLiteral(
            "\n(The application is not responding: it did not answer in time, so this list may be incomplete. Wait a "
            "moment and read the screen again; do not act on elements that may have changed.)\n");
    // The second branch promises that every control is listed, so it may be reached only while
    // controlsCut is false.
    if (snapshot.truncated && snapshot.controlsCut)
        text += QStringLiteral(
            "\n(The list was shortened. The window holds more than one read takes in, so some controls are missing "
            "too: long lists and tables show their first rows, and the controls outside them are listed. Scroll and "
            "read again if you need what is further down.)\n");
    else if (snapshot.truncated)
        text += QStringLiteral(
            "\n(The list was shortened. Clickable and editable elements were kept first, so every control you can "
            "act on is above; only plain text may be missing. Scroll and read again instead of taking a screenshot "
            "if you need more text.)\n");
    return text;
}

QString AXPerception::renderDiff(const ScreenSnapshot& current, const ScreenSnapshot& previous)
{
    // Another app or window, or an empty list on either side, leaves nothing worth comparing. The
    // title must match exactly, so a counter in it that goes from 3 to 2 is enough for a full
    // render.
    if (current.bundleID != previous.bundleID || current.windowTitle != previous.windowTitle
        || previous.elements.empty() || current.elements.empty())
        return render(current);
    // Previous lines by id; if an id occurs twice, the later line replaces the earlier one.
    QHash<QString, QString> before;
    for (const UIElementInfo& info : previous.elements)
        before.insert(info.id, renderElementLine(info));
    QSet<QString> currentIds;
    QStringList changed;
    int unchanged = 0;
    for (const UIElementInfo& info : current.elements) {
        currentIds.insert(info.id);
        const QString line = renderElementLine(info);
        const auto it = before.constFind(info.id);
        // An unknown id and a known id with a different line are both reported as changed.
        if (it != before.constEnd() && *it == line)
            ++unchanged;
        else
            changed << line;
    }
    // The diff is used only when more than half is unchanged. With 10 elements 5 is not enough and
    // 6 is; with 9 the division gives 4, so 5 will do.
    if (unchanged <= int(current.elements.size()) / 2)
        return render(current);
    QStringList gone;
    QSet<QString> named;
    // Walks the previous list rather than the hash so that the ids come out in their old order,
    // each named once.
    for (const UIElementInfo& info : previous.elements) {
        if (currentIds.contains(info.id) || named.contains(info.id))
            continue;
        named.insert(info.id);
        gone << QLatin1Char('[') + info.id + QLatin1Char(']');
    }
    QString text = QStringLiteral("# EKRAN DURUMU (only what changed since your previous read)\n");
    text += QStringLiteral("Frontmost app: ") + current.appName + QStringLiteral(" (") + current.bundleID
        + QStringLiteral(") \u2014 same app and window as before\n");
    text += focusedPiece(current);
    text += QStringLiteral("\n## CHANGED OR NEW ELEMENTS\n");
    // Can be empty although the screen differs, for example when elements have only disappeared.
    text += changed.isEmpty() ? QStringLiteral("(none)\n") : changed.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (!gone.isEmpty())
        text += QStringLiteral("\n## NO LONGER LISTED (gone, or just not included this time)\n")
            + gone.join(QLatin1Char(' ')) + QLatin1Char('\n');
    text += QStringLiteral("\n(%1 elements are unchanged from your previous read \u2014 their ids and everything you "
                           "already know about them are still valid. No need to read the screen again for them.)\n")
                .arg(unchanged);
    return text;
}

} // namespace vorlex
