#include "agent/SendGuard.h"

#include "agent/AgentTexts.h"
#include "agent/perception/AXPerception.h"
#include "foundation/Clock.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/accessibility/AXNames.h"
#include "platform/accessibility/AtspiBus.h"
#include "platform/accessibility/AtspiReader.h"
#include "platform/windows/WindowList.h"
#include "state/AppState.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace vorlex::SendGuard {
namespace {

const QStringList kSendWords = {
    QStringLiteral("send"),      QStringLiteral("reply"),   QStringLiteral("post"),    QStringLiteral("publish"),
    QStringLiteral("tweet"),     QStringLiteral("gönder"),  QStringLiteral("gonder"),  QStringLiteral("yanıtla"),
    QStringLiteral("enviar"),    QStringLiteral("envoyer"), QStringLiteral("senden"),  QStringLiteral("invia"),
    QStringLiteral("verstuur"),  QStringLiteral("wyślij"),  QStringLiteral("wyslij"),  QStringLiteral("отправить"),
    QStringLiteral("送信"),      QStringLiteral("发送"),    QStringLiteral("傳送"),    QStringLiteral("보내기"),
    QStringLiteral("gửi"),       QStringLiteral("kirim"),   QStringLiteral("skicka"),
};

// Desktop-file ids of browsers ("firefox.desktop", "org.mozilla.firefox", "google-chrome",
// "microsoft-edge", "org.gnome.Epiphany" and so on).
const QStringList kBrowserWords = {
    QStringLiteral("firefox"), QStringLiteral("chrome"),  QStringLiteral("chromium"),  QStringLiteral("edge"),
    QStringLiteral("brave"),   QStringLiteral("opera"),   QStringLiteral("vivaldi"),   QStringLiteral("epiphany"),
    QStringLiteral("falkon"),  QStringLiteral("librewolf"), QStringLiteral("konqueror"), QStringLiteral("midori"),
    QStringLiteral("qutebrowser"), QStringLiteral("waterfox"), QStringLiteral("floorp"),
};

const QStringList kMessagingSiteWords = {
    QStringLiteral("whatsapp"),  QStringLiteral("gmail"),   QStringLiteral("mail"),      QStringLiteral("slack"),
    QStringLiteral("discord"),   QStringLiteral("telegram"), QStringLiteral("messenger"), QStringLiteral("teams"),
    QStringLiteral("outlook"),   QStringLiteral("linkedin"), QStringLiteral("twitter"),  QStringLiteral("x.com"),
    QStringLiteral("instagram"), QStringLiteral("facebook"), QStringLiteral("reddit"),   QStringLiteral("github"),
    QStringLiteral("jira"),      QStringLiteral("notion"),  QStringLiteral("zulip"),     QStringLiteral("chat"),
};

// Desktop-file ids and names of Linux mail and chat clients.
const QStringList kMessagingAppWords = {
    QStringLiteral("whatsapp"),   QStringLiteral("signal"),    QStringLiteral("telegram"),  QStringLiteral("discord"),
    QStringLiteral("slack"),      QStringLiteral("im.riot"),   QStringLiteral("io.element"), QStringLiteral("message"),
    QStringLiteral("mail"),       QStringLiteral("thunderbird"), QStringLiteral("evolution"), QStringLiteral("geary"),
    QStringLiteral("outlook"),    QStringLiteral("teams"),     QStringLiteral("messenger"), QStringLiteral("wechat"),
    QStringLiteral("viber"),      QStringLiteral("skype"),     QStringLiteral("line"),      QStringLiteral("kakao"),
    QStringLiteral("zoom"),       QStringLiteral("mattermost"), QStringLiteral("rocket.chat"), QStringLiteral("zulip"),
    QStringLiteral("chat"),       QStringLiteral("fractal"),   QStringLiteral("polari"),    QStringLiteral("pidgin"),
    QStringLiteral("gajim"),      QStringLiteral("dino"),      QStringLiteral("nheko"),     QStringLiteral("ferdium"),
    QStringLiteral("beeper"),     QStringLiteral("twitter"),   QStringLiteral("instagram"), QStringLiteral("linkedin"),
    QStringLiteral("notion"),     QStringLiteral("spark"),     QStringLiteral("superhuman"),
};

const QSet<QString> kTextEntryRoles = {
    QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXSearchField"),
    QStringLiteral("AXComboBox"),  QStringLiteral("AXWebArea"),
};

const QSet<QString> kHitContainerRoles = {
    QStringLiteral("AXWindow"),     QStringLiteral("AXWebArea"),   QStringLiteral("AXGroup"),
    QStringLiteral("AXScrollArea"), QStringLiteral("AXSplitGroup"), QStringLiteral("AXTabGroup"),
    QStringLiteral("AXToolbar"),    QStringLiteral("AXList"),      QStringLiteral("AXTable"),
    QStringLiteral("AXOutline"),    QStringLiteral("AXGenericElement"), QStringLiteral("AXApplication"),
    QStringLiteral("AXSheet"),      QStringLiteral("AXDrawer"),    QStringLiteral("AXLayoutArea"),
};

// "kp_enter" is the keypad key by its X11 name.
const QSet<QString> kSendKeyNames = {
    QStringLiteral("return"), QStringLiteral("enter"), QStringLiteral("\r"),
    QStringLiteral("\n"),     QStringLiteral("keypadenter"), QStringLiteral("kp_enter"),
};

const QStringList kSendToolWords = {
    QStringLiteral("send"),  QStringLiteral("post"),  QStringLiteral("message"),      QStringLiteral("mail"),
    QStringLiteral("reply"), QStringLiteral("tweet"), QStringLiteral("sms"),          QStringLiteral("publish"),
    QStringLiteral("create_issue"), QStringLiteral("comment"),
};

// AT-SPI's role of a terminal widget.
constexpr uint32_t kTerminalRole = 60;

bool containsAny(const QString& text, const QStringList& words)
{
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); });
}

// A modifier by what it does on this desktop: "cmd", "command" and "⌘" press Control.
QString modifierName(const QString& part)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("cmd"), QStringLiteral("ctrl")},     {QStringLiteral("command"), QStringLiteral("ctrl")},
        {QStringLiteral("⌘"), QStringLiteral("ctrl")},       {QStringLiteral("ctrl"), QStringLiteral("ctrl")},
        {QStringLiteral("control"), QStringLiteral("ctrl")}, {QStringLiteral("ctl"), QStringLiteral("ctrl")},
        {QStringLiteral("⌃"), QStringLiteral("ctrl")},       {QStringLiteral("shift"), QStringLiteral("shift")},
        {QStringLiteral("⇧"), QStringLiteral("shift")},      {QStringLiteral("alt"), QStringLiteral("alt")},
        {QStringLiteral("option"), QStringLiteral("alt")},   {QStringLiteral("opt"), QStringLiteral("alt")},
        {QStringLiteral("⌥"), QStringLiteral("alt")},        {QStringLiteral("super"), QStringLiteral("super")},
        {QStringLiteral("meta"), QStringLiteral("super")},   {QStringLiteral("win"), QStringLiteral("super")},
        {QStringLiteral("fn"), QStringLiteral("fn")},
    };
    return names.value(part, part);
}

QString unknownTarget() { return Localization::shared().string(QStringLiteral("guard.sending.unknownTarget")); }

QString shortened(QString text, qsizetype limit)
{
    text.replace(QLatin1Char('\n'), QStringLiteral(" \u23CE "));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (text.size() > limit) {
        qsizetype cut = limit;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    return text;
}

QCoro::Task<std::optional<QString>> clickTarget(Screen& screen, std::optional<ElementFacts> facts)
{
    if (!facts || !labelLooksLikeSend(facts->label))
        co_return std::nullopt;
    const std::optional<RunningApplication> app = screen.frontTargetApp();
    if (!app)
        co_return unknownTarget();
    co_return sendTargetDescription(app, screen.focusedWindowTitle(*app));
}

// The label of an AT-SPI object: its name and description (AT-SPI has no separate help or
// identifier text in its basics).
ElementFacts factsOf(const AtspiNode& node)
{
    ElementFacts facts;
    facts.role = AXNames::role(node.role, node.states).role;
    QStringList parts;
    for (const QString& part : {node.name.trimmed(), node.description.trimmed()})
        if (!part.isEmpty())
            parts.append(part);
    facts.label = parts.join(QLatin1Char(' '));
    facts.valueSettable = AXNames::has(node.states, AXNames::State::editable)
                          && !AXNames::has(node.states, AXNames::State::readOnly);
    facts.terminal = node.role == kTerminalRole;
    return facts;
}

class LiveScreen final : public Screen {
public:
    explicit LiveScreen(AXPerception& perception) : m_perception(perception) {}

    std::optional<RunningApplication> frontTargetApp() override { return m_perception.frontTargetApp(); }

    QString focusedWindowTitle(const RunningApplication& app) override
    {
        if (const std::optional<WindowInfo> active = WindowList::active(); active && active->pid == app.pid)
            return active->title;
        for (const WindowInfo& window : WindowList::frontToBack())
            if (window.normal && window.pid == app.pid)
                return window.title;
        return QString();
    }

    QCoro::Task<std::optional<ElementFacts>> element(QString id) override
    {
        const std::optional<AccessibleRef> ref = m_perception.element(id);
        if (!ref)
            co_return std::nullopt;
        co_return co_await facts(*ref, AXPerception::systemTimeout);
    }

    QCoro::Task<std::optional<ElementFacts>> elementAt(QPointF point) override
    {
        const std::optional<AccessibleRef> ref = co_await m_perception.elementAt(point.toPoint());
        if (!ref)
            co_return std::nullopt;
        co_return co_await facts(*ref, AXPerception::regionTimeout);
    }

    QCoro::Task<std::optional<ElementFacts>> focusedElement() override
    {
        const std::optional<AccessibleRef> ref = co_await m_perception.focusedElement();
        if (!ref)
            co_return std::nullopt;
        co_return co_await facts(*ref, AXPerception::systemTimeout);
    }

private:
    static QCoro::Task<std::optional<ElementFacts>> facts(AccessibleRef ref, Clock::Duration timeout)
    {
        const std::optional<QDBusConnection> bus = co_await AtspiBus::connection(AXPerception::systemTimeout);
        if (!bus)
            co_return std::nullopt;
        AtspiReader reader(*bus, timeout);
        const std::optional<AtspiNode> node = co_await reader.basics(ref);
        if (!node)
            co_return std::nullopt;
        co_return factsOf(*node);
    }

    AXPerception& m_perception;
};

} // namespace

std::unique_ptr<Screen> liveScreen(AXPerception& perception) { return std::make_unique<LiveScreen>(perception); }

QStringList splitKeyCombo(const QString& keys)
{
    QStringList parts;
    QString part;
    for (const QChar c : keys.toLower()) {
        if (c == QLatin1Char('+') || c == QLatin1Char(' ')) {
            if (!part.isEmpty())
                parts.append(std::exchange(part, QString()));
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts.append(part);
    return parts;
}

bool labelLooksLikeSend(const QString& text)
{
    const QString lower = text.toLower();
    return !lower.isEmpty() && containsAny(lower, kSendWords);
}

bool keysLookLikeSend(const QString& keys)
{
    const QStringList parts = splitKeyCombo(keys);
    if (parts.isEmpty() || !kSendKeyNames.contains(parts.last()))
        return false;
    QSet<QString> modifiers;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        modifiers.insert(modifierName(parts.at(i)));
    return modifiers.isEmpty() || modifiers == QSet<QString>{QStringLiteral("ctrl")};
}

bool keysEndLine(const QString& keys)
{
    const QStringList parts = splitKeyCombo(keys);
    if (parts.isEmpty())
        return false;
    if (kSendKeyNames.contains(parts.last()))
        return true;
    if (parts.last() != QLatin1String("j") && parts.last() != QLatin1String("m"))
        return false;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (modifierName(parts.at(i)) == QLatin1String("ctrl"))
            return true;
    return false;
}

QCoro::Task<bool> focusInTerminal(Screen& screen)
{
    const std::optional<ElementFacts> focused = co_await screen.focusedElement();
    if (focused && focused->terminal)
        co_return true;
    const std::optional<RunningApplication> app = screen.frontTargetApp();
    co_return app && app->terminal;
}

bool toolNameLooksLikeSend(const QString& name) { return containsAny(name.toLower(), kSendToolWords); }

bool scriptLooksLikeSend(const QString& script)
{
    QString lower = script.toLower();
    // A desktop notification is no message to anyone.
    lower.remove(QStringLiteral("notify-send"));
    static const QRegularExpression sendKeys(QStringLiteral(
        R"(xdotool\s+key(down|up)?\b[^\n;|&]*\b(return|enter|kp_enter)\b|ydotool\s+key\b[^\n;|&]*\b(28|96):?)"));
    if (lower.contains(QLatin1String("keystroke")) || lower.contains(QLatin1String("key code 36"))
        || lower.contains(QLatin1String("key code 76")) || lower.contains(QLatin1String("send"))
        || sendKeys.match(lower).hasMatch())
        return true;
    const QString trimmed = lower.trimmed();
    return trimmed.endsWith(QLatin1String("return")) || trimmed.endsWith(QLatin1String("enter"));
}

QString sendTargetDescription(const std::optional<RunningApplication>& app, const QString& windowTitle)
{
    const QString name = app && !app->name.isEmpty() ? app->name : unknownTarget();
    if (windowTitle.isEmpty() || windowTitle == name)
        return name;
    return name + QStringLiteral(" · ") + shortened(windowTitle, 40);
}

QCoro::Task<std::optional<QString>> sendingContext(Screen& screen)
{
    const std::optional<RunningApplication> app = screen.frontTargetApp();
    if (!app)
        co_return std::nullopt;
    const QString bundle = app->bundleID.toLower();
    const QString name = app->name.toLower();
    const QString title = screen.focusedWindowTitle(*app);
    const bool composer = containsAny(bundle, kBrowserWords) ? containsAny(title.toLower(), kMessagingSiteWords)
                                                              : containsAny(bundle, kMessagingAppWords)
                                                                    || containsAny(name, kMessagingAppWords);
    if (!composer)
        co_return std::nullopt;
    const std::optional<ElementFacts> focused = co_await screen.focusedElement();
    const bool sends = !focused || kTextEntryRoles.contains(focused->role) || focused->valueSettable
                       || labelLooksLikeSend(focused->label);
    if (!sends)
        co_return std::nullopt;
    co_return sendTargetDescription(app, title);
}

QCoro::Task<std::optional<QString>> sendingTarget(QString toolName, JSONValue input, Screen& screen)
{
    const auto text = [&](const char* key) -> std::optional<QString> {
        const JSONValue* member = input.member(key);
        if (!member || !member->isString())
            return std::nullopt;
        return member->toQString();
    };
    if (toolName == QLatin1String("click_element")) {
        const std::optional<QString> id = text("element_id");
        if (!id)
            co_return std::nullopt;
        co_return co_await clickTarget(screen, co_await screen.element(*id));
    }
    if (toolName == QLatin1String("click_at")) {
        const JSONValue* x = input.member("x");
        const JSONValue* y = input.member("y");
        if (!x || !y || !x->isNumber() || !y->isNumber())
            co_return std::nullopt;
        std::optional<ElementFacts> hit = co_await screen.elementAt(QPointF(*x->numberValue(), *y->numberValue()));
        if (hit && kHitContainerRoles.contains(hit->role))
            hit.reset();
        co_return co_await clickTarget(screen, hit);
    }
    if (toolName == QLatin1String("press_keys")) {
        const std::optional<QString> keys = text("keys");
        if (!keys || !keysLookLikeSend(*keys))
            co_return std::nullopt;
        co_return co_await sendingContext(screen);
    }
    if (toolName == QLatin1String("type_text")) {
        const std::optional<QString> mode = text("mode");
        const std::optional<QString> typed = text("text");
        if (!mode || *mode != QLatin1String("keystroke") || !typed
            || (!typed->contains(QLatin1Char('\n')) && !typed->contains(QLatin1Char('\r'))))
            co_return std::nullopt;
        co_return co_await sendingContext(screen);
    }
    if (toolName == AgentTexts::scriptToolName()) {
        const std::optional<QString> script = text("script");
        if (!script || !scriptLooksLikeSend(*script))
            co_return std::nullopt;
        co_return AgentTexts::scriptTarget();
    }
    if (toolName.contains(QLatin1String("__")) && toolNameLooksLikeSend(toolName)) {
        QString target = toolName;
        co_return target.replace(QStringLiteral("__"), QStringLiteral(" · "));
    }
    co_return std::nullopt;
}

QCoro::Task<void> runSendCountdown(QString target, std::optional<QString> title, AppState& state, CancelToken token)
{
    const QString heading = title ? *title : Localization::shared().string(QStringLiteral("guard.sending.title"));
    logInfo(QStringLiteral("Onay şeridi: ") + target);
    for (int secondsLeft = 3;; --secondsLeft) {
        const QString detail =
            Localization::shared().format(QStringLiteral("guard.sending.detail"), {target, qlonglong(secondsLeft)});
        state.setStatus(AppState::Phase::confirming, heading, detail);
        state.setVisible(true);
        co_await Clock::shared().sleep(std::chrono::seconds(1), token);
        if (secondsLeft == 1)
            co_return;
    }
}

} // namespace vorlex::SendGuard
