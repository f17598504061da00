#include "guides/OnboardingView.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "guides/TourLook.h"
#include "platform/keyboard/KeyCaps.h"
#include "state/AppState.h"
#include "state/IslandNavigation.h"

#include <algorithm>

namespace vorlex {

namespace {

QString text(const char* key)
{
    return Localization::shared().string(QString::fromLatin1(key));
}

QVariantMap statusOf(OnboardingView::StatusKind kind, const QString& symbol, const QColor& tint, const QString& label)
{
    return {{QStringLiteral("kind"), int(kind)},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("tint"), tint},
            {QStringLiteral("fill"), TourLook::tinted(tint, 0.13)},
            {QStringLiteral("text"), label}};
}

QVariantMap badge(const QString& symbol, const QColor& tint, const QString& label)
{
    return statusOf(OnboardingView::StatusKind::badge, symbol, tint, label);
}

QVariantMap wave()
{
    return statusOf(OnboardingView::StatusKind::wave, {}, TourLook::green(), {});
}

QVariantMap nothing()
{
    return statusOf(OnboardingView::StatusKind::none, {}, TourLook::white(0), {});
}

QVariantMap cap(const QString& label, bool pressed)
{
    return {{QStringLiteral("symbol"), QString()}, {QStringLiteral("label"), label}, {QStringLiteral("pressed"), pressed}};
}

} // namespace

OnboardingView::OnboardingView(AppState& state, NotchActions actions, KeyMap keys, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions)), m_keys(std::move(keys))
{
    for (auto signal : {&AppState::onboardingStepChanged, &AppState::onboardingTalkDoneChanged,
                        &AppState::onboardingPracticeTextChanged, &AppState::onboardingSealFlyingChanged,
                        &AppState::onboardingHeldModifiersChanged, &AppState::permissionsChanged,
                        &AppState::phaseChanged, &AppState::detailChanged})
        connect(&state, signal, this, &OnboardingView::changed);
    connect(&state, &AppState::levelChanged, this, &OnboardingView::levelChanged);
    connect(&Localization::shared(), &Localization::languageChanged, this, &OnboardingView::changed);
}

OnboardingStep OnboardingView::step() const
{
    return m_state.currentOnboardingStep().value_or(OnboardingStep::welcome);
}

bool OnboardingView::stepComplete() const
{
    switch (step()) {
    case OnboardingStep::permissions: return grantedCount() == 3;
    case OnboardingStep::talk: return m_state.onboardingTalkDone();
    case OnboardingStep::dictate: return dictationPracticed();
    case OnboardingStep::welcome:
    case OnboardingStep::done: break;
    }
    return true;
}

int OnboardingView::grantedCount() const
{
    const PermissionStatus& granted = m_state.permissions();
    return int(granted.accessibility) + int(granted.microphone) + int(granted.speech);
}

bool OnboardingView::dictationPracticed() const
{
    // QString::trimmed removes the Unicode white space, line breaks included.
    return !m_state.onboardingPracticeText().trimmed().isEmpty();
}

QUrl OnboardingView::pageSource(int step)
{
    const char* file = "WelcomePage.qml";
    switch (onboardingStepFrom(step).value_or(OnboardingStep::welcome)) {
    case OnboardingStep::welcome: break;
    case OnboardingStep::permissions: file = "PermissionsPage.qml"; break;
    case OnboardingStep::talk: file = "TalkPage.qml"; break;
    case OnboardingStep::dictate: file = "DictatePage.qml"; break;
    case OnboardingStep::done: file = "DonePage.qml"; break;
    }
    return QUrl(QStringLiteral("qrc:/qt/qml/Vorlex/Guides/") + QLatin1String(file));
}

void OnboardingView::setSealRect(const QRectF& rect)
{
    if (rect == m_sealRect)
        return;
    m_sealRect = rect;
    Q_EMIT sealRectChanged();
}

bool OnboardingView::backShown() const
{
    return step() != OnboardingStep::welcome;
}

bool OnboardingView::skipShown() const
{
    if (stepComplete())
        return false;
    switch (step()) {
    case OnboardingStep::talk:
    case OnboardingStep::dictate: return true;
    // Nothing in the tour can give a computer a microphone or the speech model, so without
    // either the tour would hold the island and the hotkeys for good; accessibility alone the
    // tour switches on, so it holds the step.
    case OnboardingStep::permissions: return !m_state.permissions().microphone || !m_state.permissions().speech;
    case OnboardingStep::welcome:
    case OnboardingStep::done: break;
    }
    return false;
}

QString OnboardingView::backText() const
{
    return text("common.back");
}

QString OnboardingView::skipText() const
{
    return text("onboarding.skip");
}

QString OnboardingView::nextText() const
{
    return text(step() == OnboardingStep::done ? "common.finish" : "common.next");
}

QColor OnboardingView::nextInk() const
{
    return stepComplete() ? QColor(Qt::black) : TourLook::white(0.4);
}

QColor OnboardingView::nextFill() const
{
    return TourLook::white(stepComplete() ? 0.92 : 0.15);
}

QVariantList OnboardingView::dots() const
{
    const int current = int(step());
    QVariantList dots;
    for (OnboardingStep each : allOnboardingSteps) {
        const int raw = int(each);
        const bool here = raw == current;
        dots.append(QVariantMap{{QStringLiteral("width"), here ? 14 : 5},
                                {QStringLiteral("opacity"), here ? 0.95 : raw < current ? 0.5 : 0.22}});
    }
    return dots;
}

QString OnboardingView::counterText() const
{
    return Localization::shared().format(QStringLiteral("%lld/3"), {qint64(grantedCount())});
}

QColor OnboardingView::counterInk() const
{
    return grantedCount() == 3 ? TourLook::green() : TourLook::white(0.45);
}

QColor OnboardingView::counterFill() const
{
    return grantedCount() == 3 ? TourLook::tinted(TourLook::green(), 0.16) : TourLook::white(0.09);
}

QVariantList OnboardingView::permissionRows() const
{
    struct Row {
        const char* symbol;
        const char* title;
        const char* detail;
        bool granted;
        qreal delay;
    };
    const PermissionStatus& p = m_state.permissions();
    const Row rows[] = {
        {"accessibility", "settings.permission.accessibility", "onboarding.permissions.accessibility", p.accessibility, 0.04},
        {"mic.fill", "settings.permission.microphone", "onboarding.permissions.microphone", p.microphone, 0.1},
        {"waveform", "settings.permission.speech", "onboarding.permissions.speech", p.speech, 0.16},
        {"rectangle.dashed", "settings.permission.screen", "onboarding.permissions.screen", p.screenRecording, 0.22},
    };
    QVariantList list;
    for (const Row& row : rows)
        list.append(QVariantMap{
            {QStringLiteral("symbol"), QString::fromLatin1(row.symbol)},
            {QStringLiteral("titleKey"), QString::fromLatin1(row.title)},
            {QStringLiteral("detailKey"), QString::fromLatin1(row.detail)},
            {QStringLiteral("granted"), row.granted},
            {QStringLiteral("delay"), row.delay},
            {QStringLiteral("iconInk"), row.granted ? TourLook::green() : TourLook::white(0.55)},
            {QStringLiteral("tileFill"), row.granted ? TourLook::tinted(TourLook::green(), 0.16) : TourLook::white(0.08)},
            // Screen recording is offered, not asked for.
            {QStringLiteral("grantOpacity"), list.size() == 3 ? 0.7 : 1.0},
        });
    return list;
}

QVariantList OnboardingView::keys(bool talk) const
{
    const HeldModifiers& held = m_state.onboardingHeldModifiers();
    if (talk)
        return {cap(KeyCaps::label(KeyRole::control, m_keys), held.control),
                cap(KeyCaps::label(KeyRole::option, m_keys), held.option)};
    return {cap(KeyCaps::label(KeyRole::control, m_keys), held.control),
            cap(KeyCaps::label(KeyRole::fn, m_keys), held.fn)};
}

QVariantList OnboardingView::talkKeys() const
{
    return keys(true);
}

QVariantList OnboardingView::dictateKeys() const
{
    return keys(false);
}

QVariantMap OnboardingView::status(bool talk) const
{
    const AppState::Phase phase = m_state.phase();
    if (phase == AppState::Phase::failure)
        return badge(QStringLiteral("exclamationmark.triangle.fill"), TourLook::orange(),
                     m_state.detail().isEmpty() ? text("onboarding.talk.failure") : m_state.detail());
    // The talk page keeps its done badge while the user talks again; the dictate page shows
    // the wave while the user dictates again.
    if (talk && m_state.onboardingTalkDone())
        return badge(QStringLiteral("checkmark.circle.fill"), TourLook::green(), text("onboarding.talk.done"));
    if (phase == AppState::Phase::listening)
        return wave();
    if (talk) {
        if (phase == AppState::Phase::thinking || phase == AppState::Phase::acting || phase == AppState::Phase::speaking)
            return badge(QStringLiteral("hourglass"), TourLook::violet(), text("onboarding.talk.thinking"));
        return nothing();
    }
    if (dictationPracticed())
        return badge(QStringLiteral("checkmark.circle.fill"), TourLook::green(), text("onboarding.dictate.done"));
    return nothing();
}

QVariantMap OnboardingView::talkStatus() const
{
    return status(true);
}

QVariantMap OnboardingView::dictateStatus() const
{
    return status(false);
}

QString OnboardingView::practiceText() const
{
    return m_state.onboardingPracticeText();
}

qreal OnboardingView::level() const
{
    return m_state.level();
}

QVariantList OnboardingView::welcomeRows()
{
    const auto row = [](const char* symbol, const char* key, qreal delay) {
        return QVariantMap{{QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("textKey"), QString::fromLatin1(key)},
                           {QStringLiteral("delay"), delay}};
    };
    return {row("cursorarrow.click.2", "onboarding.welcome.act", 0.06),
            row("text.cursor", "onboarding.welcome.dictate", 0.14), row("eye.fill", "onboarding.welcome.see", 0.22)};
}

QVariantList OnboardingView::doneShortcuts() const
{
    const auto row = [](const QString& chip, const char* key, qreal delay) {
        return QVariantMap{{QStringLiteral("chip"), chip},
                           {QStringLiteral("descriptionKey"), QString::fromLatin1(key)},
                           {QStringLiteral("delay"), delay}};
    };
    const QString control = KeyCaps::label(KeyRole::control, m_keys);
    const QString space = QStringLiteral(" ");
    return {row(control + space + KeyCaps::label(KeyRole::option, m_keys), "onboarding.done.talk", 0.06),
            row(control + space + KeyCaps::label(KeyRole::fn, m_keys), "onboarding.done.dictate", 0.13),
            row(control + space + KeyCaps::label(KeyRole::twice, m_keys), "onboarding.done.text", 0.2),
            row(KeyCaps::label(KeyRole::escape, m_keys), "onboarding.done.esc", 0.27)};
}

qreal OnboardingView::sealOpacity() const
{
    return m_state.onboardingSealFlying() ? 0 : 1;
}

void OnboardingView::move(int by)
{
    const auto* at = std::find(allOnboardingSteps.begin(), allOnboardingSteps.end(), step());
    const auto index = at - allOnboardingSteps.begin() + by;
    if (at == allOnboardingSteps.end() || index < 0 || index >= qsizetype(allOnboardingSteps.size()))
        return;
    // Before the step changes, so the page turn goes the way of this very move.
    m_direction = by;
    m_state.navigation().moveOnboarding(int(allOnboardingSteps[size_t(index)]));
}

void OnboardingView::goBack()
{
    move(-1);
}

void OnboardingView::advance()
{
    move(1);
}

void OnboardingView::nextTapped()
{
    if (!stepComplete())
        return;
    if (step() != OnboardingStep::done) {
        advance();
        return;
    }
    logInfo(QStringLiteral("Kurulum turu tamamlandı."));
    NotchActions::call(m_actions.finishOnboarding, m_sealRect);
}

void OnboardingView::grant(int row)
{
    switch (row) {
    case 0: grantAccessibility(); break;
    case 1: grantMicrophone(); break;
    case 2: grantSpeech(); break;
    case 3: grantScreenRecording(); break;
    default: break;
    }
}

void OnboardingView::grantAccessibility()
{
    NotchActions::call(m_actions.openPermission, Permissions::SettingsPane::accessibility);
}

Job OnboardingView::grantMicrophone()
{
    return requestAccess([] { return Permissions::requestMicrophone(); }, Permissions::SettingsPane::microphone);
}

Job OnboardingView::grantSpeech()
{
    return requestAccess([] { return Permissions::requestSpeech(); }, Permissions::SettingsPane::speechRecognition);
}

void OnboardingView::grantScreenRecording()
{
    NotchActions::call(m_actions.openPermission, Permissions::SettingsPane::screenRecording);
}

Job OnboardingView::requestAccess(Request request, Permissions::SettingsPane pane)
{
    // The actions are copied in, so the refresh comes also when the tour went meanwhile.
    return Job::start([request = std::move(request), pane, actions = m_actions](CancelToken) -> QCoro::Task<void> {
        if (const bool granted = co_await request(); !granted)
            NotchActions::call(actions.openPermission, pane);
        NotchActions::call(actions.refreshPermissions);
    });
}

} // namespace vorlex
