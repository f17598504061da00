/*
 * Connects the chat page to the application state and to the callbacks that act on it. State
 * changes come in as signals: the row models are synced first, then changed goes out, and a scroll
 * request follows where the newest content may have moved. User actions go the other way, into the
 * state or through NotchActions. The measured content height makes a round trip: the page reports
 * it, the state stores it, and the scroll area's height is derived from it.
 */
#include "state/views/ChatPageModel.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/filechooser/FileChooser.h"
#include "platform/quick/Texts.h"
#include "state/AppState.h"

#include <algorithm>

namespace vorlex {

namespace {

using namespace std::chrono_literals;

// The page asks for the keyboard a moment after it appears, once the island has come up.
constexpr Clock::Duration focusDelay = 80ms;
constexpr qreal minimumArea = 24;
constexpr qreal contentCap = 370;

} // namespace

ChatPageModel::ChatPageModel(AppState& state, NotchActions actions, QObject* parent)
    : QObject(parent), m_state(state), m_actions(std::move(actions))
{
    // The signals connected below tell only of later changes, so the rows, the streaming mark and
    // the working flag are first taken from the state as it stands.
    m_messages.sync(state.chatMessages());
    m_messages.setStreamingID(state.streamingMessageID());
    m_sessions.sync(state.chatSessions());
    m_pending.sync(state.chatPendingAttachments());
    m_wasWorking = working();

    const auto notify = [this] { Q_EMIT changed(); };
    connect(&state, &AppState::chatMessagesChanged, this, [this] {
        // The rows are synced before changed is emitted, so whatever reacts to the signal finds
        // them up to date. The other handlers that sync keep the same order.
        m_messages.sync(m_state.chatMessages());
        Q_EMIT changed();
        Q_EMIT scrollToBottom(true);
    });
    connect(&state, &AppState::chatSessionsChanged, this, [this] {
        m_sessions.sync(m_state.chatSessions());
        Q_EMIT changed();
    });
    connect(&state, &AppState::chatPendingAttachmentsChanged, this, [this] {
        m_pending.sync(m_state.chatPendingAttachments());
        Q_EMIT changed();
    });
    connect(&state, &AppState::phaseChanged, this, [this] {
        Q_EMIT changed();
        // Scrolls only when work starts or stops: listening to thinking stays within the working
        // phases and does not scroll, thinking to speaking does.
        if (working() == m_wasWorking)
            return;
        m_wasWorking = working();
        Q_EMIT scrollToBottom(true);
    });
    connect(&state, &AppState::chatContentHeightChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT scrollToBottom(true);
    });
    connect(&state, &AppState::chatHistoryOpenChanged, this, notify);
    connect(&state, &AppState::streamingMessageIDChanged, this, [this] {
        m_messages.setStreamingID(m_state.streamingMessageID());
        Q_EMIT changed();
    });
    connect(&state, &AppState::dockSizeDeltaChanged, this, notify);
    connect(&state, &AppState::chatDraftChanged, this, notify);
    connect(&state, &AppState::showsPendingAttachmentsChanged, this, notify);
}

// The job's coroutine refers to this model, so an open file panel is cancelled with it.
ChatPageModel::~ChatPageModel() { m_attachPanel.cancel(); }

bool ChatPageModel::working() const
{
    const AppState::Phase phase = m_state.phase();
    return phase == AppState::Phase::listening || phase == AppState::Phase::thinking ||
           phase == AppState::Phase::acting;
}

bool ChatPageModel::historyShown() const { return m_state.chatHistoryOpen(); }

// History takes precedence over everything else. Otherwise the conversation shows once it has
// messages, while a phase is busy, or when the dock has been made taller, even with nothing in it
// yet.
bool ChatPageModel::conversationShown() const
{
    if (historyShown())
        return false;
    const AppState::Phase phase = m_state.phase();
    const bool busy = working() || phase == AppState::Phase::confirming || phase == AppState::Phase::speaking;
    return !m_state.chatMessages().empty() || busy || m_state.dockSizeDelta().height() > 0;
}

bool ChatPageModel::stripShown() const { return m_state.showsPendingAttachments(); }

// As soon as a reply has an id its own bubble shows the progress, and the typing row gives way to
// it.
bool ChatPageModel::typingShown() const { return working() && m_state.streamingMessageID().isNull(); }

bool ChatPageModel::typingTrailing() const { return m_state.phase() == AppState::Phase::listening; }

bool ChatPageModel::historyEmpty() const { return m_state.chatSessions().empty(); }

// The cap applies to the content and not to the dock's extra height: content of 500 with a dock of
// 30 gives 370 + 30 = 400. Content of 10 with no dock is raised to 24, and so is content of 100
// with a dock of -90. With no content a dock of 50 gives 50, and a negative one gives 0.
qreal ChatPageModel::areaHeight(qreal contentHeight, qreal dockHeight)
{
    if (contentHeight > 0)
        return std::max(minimumArea, std::min(contentHeight, contentCap) + dockHeight);
    if (dockHeight > 0)
        return std::max<qreal>(0, contentHeight + dockHeight);
    return 0;
}

qreal ChatPageModel::scrollAreaHeight() const
{
    return areaHeight(m_state.chatContentHeight(), m_state.dockSizeDelta().height());
}

QString ChatPageModel::draft() const { return m_state.chatDraft(); }

void ChatPageModel::setDraft(const QString& draft) { m_state.setChatDraft(draft); }

bool ChatPageModel::canSend(const QString& draft, bool hasPendingAttachments)
{
    // Blank text alone cannot be sent, but a pending file makes even an empty draft sendable.
    return !draft.trimmed().isEmpty() || hasPendingAttachments;
}

QStringList ChatPageModel::attachmentTypes()
{
    return {QStringLiteral("image/*"),         QStringLiteral("application/pdf"), QStringLiteral("text/*"),
            QStringLiteral("text/plain"),      QStringLiteral("application/json"), QStringLiteral("text/csv")};
}

bool ChatPageModel::canSend() const { return canSend(m_state.chatDraft(), !m_state.chatPendingAttachments().empty()); }

void ChatPageModel::send()
{
    // Both the text and the permission to send are taken before the draft is cleared; after that
    // the text would be gone and canSend could turn false.
    const QString text = m_state.chatDraft().trimmed();
    if (!canSend())
        return;
    m_state.setChatDraft(QString());
    // The text may be empty with files pending: the callback takes them into the message.
    NotchActions::call(m_actions.sendChat, text);
}

void ChatPageModel::removeAttachment(const QString& attachmentID) { m_state.removeAttachment(QUuid(attachmentID)); }

void ChatPageModel::pickAttachments()
{
    // One panel at a time: a second request while the first is still open is ignored.
    if (m_attachPanel.isValid() && !m_attachPanel.isFinished())
        return;
    m_attachPanel = Job::start([this](CancelToken token) -> QCoro::Task<void> {
        // Lives across the wait below, during which the model may be destroyed; the result is then
        // dropped.
        QPointer<ChatPageModel> self(this);
        QWindow* island = visibleIslandPanel ? visibleIslandPanel() : nullptr;
        logInfo(island ? QStringLiteral("Panel adaya sheet olarak bağlanıyor.")
                       : QStringLiteral("Panel: ada bulunamadı, bağımsız modal yola düşüldü."));
        const Localization& texts = Localization::shared();
        FileChooser::Request request{texts.string(QStringLiteral("chat.attach.prompt")), true,
                                     texts.string(QStringLiteral("chat.attach.types")), attachmentTypes(), island};
        // An empty list changes nothing and does not ask for the focus either.
        const QList<QUrl> files = co_await FileChooser::openFiles(std::move(request), token);
        if (self && !files.isEmpty())
            addFiles(files);
    });
}

void ChatPageModel::addFiles(const QList<QUrl>& files)
{
    for (const QUrl& file : files)
        m_state.addAttachment(file);
    // Asked for once after all the files are added, so typing can go on where the panel
    // interrupted it.
    Q_EMIT focusRequested();
}

qreal ChatPageModel::scrollTarget(qreal typingBottom, qreal lastMessageBottom, qreal contentHeight,
                                  qreal viewHeight) const
{
    // While a reply streams in a working phase the typing row is gone: its message is the
    // newest content.
    qreal bottom = -1;
    if (typingShown())
        bottom = typingBottom;
    else if (!m_state.chatMessages().empty())
        bottom = lastMessageBottom;
    // -1 tells the caller that there is nothing to scroll to, as opposed to 0, the top.
    if (bottom < 0)
        return -1;
    // Puts the bottom of the newest row at the bottom of the view: 500 in a view of 200 gives 300,
    // within the limit of 320 for content of 520. The inner maximum keeps that limit from falling
    // below the lower bound when the content is shorter than the view, which clamp does not allow.
    return std::clamp(bottom - viewHeight, 0.0, std::max(0.0, contentHeight - viewHeight));
}

qreal ChatPageModel::stripStart(qreal contentWidth, qreal viewWidth) const
{
    // Content of 600 in a view of 250 starts at 350, showing its end; in right-to-left layouts the
    // start is 0.
    return Texts::isRightToLeft() ? 0 : std::max(0.0, contentWidth - viewWidth);
}

void ChatPageModel::newChat() { NotchActions::call(m_actions.newChat); }

void ChatPageModel::openSession(const QString& sessionID) { NotchActions::call(m_actions.openSession, QUuid(sessionID)); }

void ChatPageModel::deleteSession(const QString& sessionID)
{
    NotchActions::call(m_actions.deleteSession, QUuid(sessionID));
}

void ChatPageModel::reportContentHeight(Area area, qreal height)
{
    // History and conversation both report, but they share one stored height, so a report from the
    // area not on show is dropped.
    const bool shows = area == Area::history ? historyShown() : conversationShown();
    // Queued, so the state changes only after the reporting call has returned, and not while the
    // page is still measuring. With this model as context, a pending write is discarded if the
    // model is destroyed first.
    if (shows)
        QMetaObject::invokeMethod(this, [this, height] { writeContentHeight(height); }, Qt::QueuedConnection);
}

void ChatPageModel::writeContentHeight(qreal height)
{
    // qFuzzyCompare is relative, so against 0 even a tiny difference would count; adding 1 to both
    // sides avoids that. Skipping equal heights also ends the round trip from report to state and
    // back.
    if (!qFuzzyCompare(height + 1, m_state.chatContentHeight() + 1))
        m_state.setChatContentHeight(height);
}

void ChatPageModel::pageShown()
{
    // The request is posted through the event loop to this model's thread, and not emitted from
    // inside the clock's callback.
    m_focusTimer = Clock::shared().schedule(focusDelay, [this] {
        QMetaObject::invokeMethod(this, &ChatPageModel::focusRequested, Qt::QueuedConnection);
    });
}

void ChatPageModel::conversationVisibilityChanged(bool visible)
{
    // While chatOpen still holds, a hidden conversation keeps its stored height; only with the
    // chat closed is it reset to 0.
    if (!visible && !m_state.chatOpen())
        QMetaObject::invokeMethod(this, [this] { writeContentHeight(0); }, Qt::QueuedConnection);
}

void ChatPageModel::pageHidden()
{
    // At once: the page is going, and this model may go with it.
    if (conversationShown() && !m_state.chatOpen())
        writeContentHeight(0);
}

} // namespace vorlex
