/*
 * Keeps the open chat in memory as a live transcript beside the session record that is saved, and
 * announces changes through AppState's signals. Finished messages are added and saved at once,
 * while a streaming reply is rewritten in place and saved when it finishes. Switching sessions
 * goes through replaceActiveSession, which drops the stream id and the pending files along with
 * the old session. Attachment text is read on a worker thread and history rows on the store's
 * queue; both results arrive later and are checked against the current state before they are used.
 */
#include "state/ActiveChat.h"

#include "foundation/Executor.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidSource.h"
#include "state/chats/ChatStore.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <algorithm>
#include <exception>

namespace vorlex {

ActiveChat::ActiveChat(AppState& state, AppState::TextExtractor extractor)
    : m_state(state), m_extractor(std::move(extractor)), m_activeSession(ChatSession::fresh())
{
    m_extraction.setMaxThreadCount(1);
    m_extraction.setThreadPriority(QThread::LowPriority);
    m_extraction.setObjectName(QStringLiteral("com.kestrova.vorlex.chat.extraction"));
}

ActiveChat::~ActiveChat()
{
    // Cancel every source before waiting: the pool has one thread, so files still queued would
    // otherwise be read in full, one after another. A queued job still runs, but finds its token
    // cancelled and skips the extractor.
    for (CancelSource& source : m_extracting)
        source.cancel();
    m_extraction.waitForDone();
}

void ActiveChat::resume() { replaceActiveSession(ChatStore::loadLatest()); }

void ActiveChat::setMessages(std::vector<ChatMessage> messages)
{
    if (m_messages == messages)
        return;
    m_messages = std::move(messages);
    Q_EMIT m_state.chatMessagesChanged();
}

// Cancels no extraction itself. A file that stays in the new list under the same id still gets its
// text when the reading ends.
void ActiveChat::setPendingAttachments(std::vector<ChatAttachment> attachments)
{
    if (m_pending == attachments)
        return;
    m_pending = std::move(attachments);
    Q_EMIT m_state.chatPendingAttachmentsChanged();
}

void ActiveChat::setSessions(std::vector<ChatSessionSummary> sessions)
{
    if (m_sessions == sessions)
        return;
    m_sessions = std::move(sessions);
    Q_EMIT m_state.chatSessionsChanged();
}

void ActiveChat::setStreamingMessageID(const QUuid& id)
{
    if (m_streamingMessageID == id)
        return;
    m_streamingMessageID = id;
    Q_EMIT m_state.streamingMessageIDChanged();
}

// Messages.

void ActiveChat::syncAndSaveSession()
{
    // m_messages is the working copy and the session record lags behind it until here, so the copy
    // comes before the title is derived and the record saved.
    m_activeSession.messages = m_messages;
    m_activeSession.updatedAt = Clock::sharedNow();
    m_activeSession.deriveTitle();
    ChatStore::save(m_activeSession);
}

void ActiveChat::appendChatMessage(ChatMessage message)
{
    m_messages.push_back(std::move(message));
    Q_EMIT m_state.chatMessagesChanged();
    syncAndSaveSession();
}

// Replaces the text instead of adding to it: "Mer" followed by "Merhaba" leaves one message
// reading "Merhaba". Nothing is saved here; finishStreamingMessage does that.
void ActiveChat::appendStreamingDelta(const QString& text)
{
    if (text.isEmpty())
        return;
    // When the id is set but its message has left the transcript, control falls through and the
    // reply starts again as a new message with a new id.
    if (!m_streamingMessageID.isNull()) {
        const auto it = std::find_if(m_messages.begin(), m_messages.end(),
                                     [&](const ChatMessage& message) { return message.id == m_streamingMessageID; });
        if (it != m_messages.end()) {
            if (it->text != text) {
                it->text = text;
                Q_EMIT m_state.chatMessagesChanged();
            }
            return;
        }
    }
    ChatMessage message = ChatMessage::make(ChatMessage::Role::assistant, text);
    // The id is read before the message is moved away. Listeners hear of the new id before the
    // transcript holds its message.
    setStreamingMessageID(message.id);
    m_messages.push_back(std::move(message));
    Q_EMIT m_state.chatMessagesChanged();
}

void ActiveChat::finishStreamingMessage()
{
    // With no reply in progress there is nothing to save, so a repeated call does not write the
    // session again.
    if (m_streamingMessageID.isNull())
        return;
    setStreamingMessageID({});
    syncAndSaveSession();
}

// Takes the partial reply out of the transcript without saving. With no reply in progress it
// changes nothing.
void ActiveChat::discardStreamingMessage()
{
    if (!m_streamingMessageID.isNull()) {
        const QUuid id = m_streamingMessageID;
        if (std::erase_if(m_messages, [&](const ChatMessage& message) { return message.id == id; }) > 0)
            Q_EMIT m_state.chatMessagesChanged();
    }
    setStreamingMessageID({});
}

// Sessions.

void ActiveChat::replaceActiveSession(ChatSession session)
{
    // A reply still streaming belonged to the session that goes.
    setStreamingMessageID({});
    m_activeSession = std::move(session);
    setMessages(m_activeSession.messages);
    // Cancelling needs the ids, so the list is emptied only afterwards. cancelExtraction leaves
    // m_pending alone, which keeps this loop valid.
    for (const ChatAttachment& attachment : m_pending)
        cancelExtraction(attachment.id);
    setPendingAttachments({});
}

void ActiveChat::newChatSession()
{
    m_state.setChatHistoryOpen(false);
    m_state.setChatContentHeight(0);
    // An empty chat already serves as a new one: it keeps its session id and any pending files.
    if (m_messages.empty())
        return;
    replaceActiveSession(ChatSession::fresh());
    logInfo(QStringLiteral("Yeni sohbet oturumu açıldı."));
}

void ActiveChat::openChatSession(const QUuid& id)
{
    m_state.setChatHistoryOpen(false);
    m_state.setChatContentHeight(0);
    if (id == m_activeSession.id)
        return;
    // Gone or unreadable since the list was made: the current chat stays (the store logs a
    // file that does not decode).
    std::optional<ChatSession> session = ChatStore::load(id);
    if (!session)
        return;
    // The title is taken now because the session is moved away below.
    const QString title = session->title.isEmpty() ? Localization::shared().string(QStringLiteral("chat.untitled"))
                                                   : session->title;
    replaceActiveSession(std::move(*session));
    logInfo(QStringLiteral("Geçmiş oturum açıldı: ") + title);
}

void ActiveChat::deleteChatSession(const QUuid& id)
{
    ChatStore::remove(id);
    // A listing being read at this moment may still contain the session; loadSessions filters its
    // rows by this set.
    m_removedWhileListing.insert(id);
    std::vector<ChatSessionSummary> rows = m_sessions;
    std::erase_if(rows, [&](const ChatSessionSummary& row) { return row.id == id; });
    setSessions(std::move(rows));
    if (id == m_activeSession.id)
        replaceActiveSession(ChatSession::fresh());
    logInfo(QStringLiteral("Sohbet oturumu silindi."));
}

QCoro::Task<void> ActiveChat::loadSessions(int limit)
{
    // Numbers this call: if listing 3 is still waiting when listing 4 starts, 3 finds m_listing at
    // 4 on its return and drops its rows.
    const quint64 listing = ++m_listing;
    m_removedWhileListing.clear();
    // The state owns this object, so after the wait this pointer is tested before any member is
    // read.
    const QPointer<AppState> alive(&m_state);
    std::vector<ChatSessionSummary> rows;
    try {
        rows = co_await runOn(ChatStore::ioQueue(), [limit] { return ChatStore::recentSummaries(limit); });
    } catch (const std::exception& error) {
        // The history list keeps the rows it had.
        logError(QStringLiteral("Sohbet listesi okunamadı: ") + QString::fromLocal8Bit(error.what()));
        co_return;
    }
    // A later listing supersedes this one.
    if (!alive || listing != m_listing)
        co_return;
    std::erase_if(rows, [this](const ChatSessionSummary& row) { return m_removedWhileListing.contains(row.id); });
    setSessions(std::move(rows));
}

// Pending attachments.

bool ActiveChat::showsPendingAttachments() const { return !m_state.chatHistoryOpen() && !m_pending.empty(); }

void ActiveChat::addAttachment(const QUrl& url)
{
    if (m_pending.size() >= size_t(maxPendingAttachments))
        return;
    // A web address names no file here; its path would name an unrelated local one.
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return;
    for (const ChatAttachment& pending : m_pending)
        if (pending.path == path)
            return;
    ChatAttachment attachment;
    attachment.id = UuidSource::next();
    attachment.fileName = QFileInfo(path).fileName();
    attachment.path = path;
    m_pending.push_back(attachment);
    Q_EMIT m_state.chatPendingAttachmentsChanged();
    startExtraction(attachment);
}

void ActiveChat::removeAttachment(const QUuid& id)
{
    cancelExtraction(id);
    std::vector<ChatAttachment> pending = m_pending;
    std::erase_if(pending, [&](const ChatAttachment& attachment) { return attachment.id == id; });
    setPendingAttachments(std::move(pending));
}

void ActiveChat::startExtraction(const ChatAttachment& attachment)
{
    CancelSource source;
    m_extracting.insert(attachment.id, source);
    // The job works on its own copies of the attachment, extractor and token, so m_pending and
    // m_extracting can change meanwhile. It posts back even without a text, because
    // extractionEnded also clears the entry in m_extracting.
    m_extraction.start([this, attachment, extract = m_extractor, token = source.token()] {
        std::optional<QString> text;
        // The worker's edge: whatever reading the file throws (memory running out, a decoder
        // failing) gives no text, as a file without text does, and never ends the process.
        try {
            if (!token.isCancelled())
                text = extract(attachment, token);
        } catch (...) {
            text.reset();
        }
        // The destructor waits for this thread, so the state is still there to post to.
        postTo(&m_state, [this, id = attachment.id, text = std::move(text)] { extractionEnded(id, text); });
    });
}

void ActiveChat::cancelExtraction(const QUuid& attachmentID)
{
    const auto found = m_extracting.find(attachmentID);
    if (found == m_extracting.end())
        return;
    found->cancel();
    m_extracting.erase(found);
}

void ActiveChat::extractionEnded(const QUuid& attachmentID, const std::optional<QString>& text)
{
    // After a cancel the entry is already gone and this does nothing.
    m_extracting.remove(attachmentID);
    if (!text)
        return;
    // Only while the file is still pending: not once removed, sent or left with its session.
    for (ChatAttachment& pending : m_pending) {
        if (pending.id == attachmentID) {
            pending.extractedText = text;
            // A listener may change m_pending during this signal, so the method returns without
            // touching the loop's reference again.
            Q_EMIT m_state.chatPendingAttachmentsChanged();
            return;
        }
    }
}

} // namespace vorlex
