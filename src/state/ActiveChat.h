#pragma once

#include "foundation/CancelToken.h"
#include "state/AppState.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <optional>
#include <vector>

namespace vorlex {

// The conversation the chat page shows: the stored session it saves to, its transcript with the
// reply that streams in, the stored sessions it can switch to, and the files attached to the
// next message, whose text is read on a pool of its own. It holds the chat's published records
// and notifies through AppState's signals.
class ActiveChat {
public:
    // At most this many files are attached to one message.
    static constexpr int maxPendingAttachments = 6;

    ActiveChat(AppState& state, AppState::TextExtractor extractor);
    // Cancels the running extractions and waits for them.
    ~ActiveChat();
    ActiveChat(const ActiveChat&) = delete;
    ActiveChat& operator=(const ActiveChat&) = delete;

    // Makes the session the store resumes at launch the active one.
    void resume();

    const ChatSession& activeSession() const { return m_activeSession; }
    const std::vector<ChatMessage>& messages() const { return m_messages; }
    const std::vector<ChatAttachment>& pendingAttachments() const { return m_pending; }
    const std::vector<ChatSessionSummary>& sessions() const { return m_sessions; }
    const QUuid& streamingMessageID() const { return m_streamingMessageID; }

    void appendChatMessage(ChatMessage message);
    // text is the whole reply so far; the first non-empty one starts the streaming message.
    void appendStreamingDelta(const QString& text);
    void finishStreamingMessage();
    void discardStreamingMessage();
    void newChatSession();
    // Sees the saves and removals that the store has not written yet.
    void openChatSession(const QUuid& id);
    void deleteChatSession(const QUuid& id);
    // Only a local file; at most six, each once.
    void addAttachment(const QUrl& url);
    // Also stops reading its text.
    void removeAttachment(const QUuid& id);
    bool showsPendingAttachments() const;
    // Their texts still being read are dropped when they arrive.
    void setPendingAttachments(std::vector<ChatAttachment> attachments);
    void setSessions(std::vector<ChatSessionSummary> sessions);
    // Fills the history list with the newest stored sessions, read on the store's queue behind
    // the writes already queued; a session deleted meanwhile stays out.
    QCoro::Task<void> loadSessions(int limit);

private:
    void syncAndSaveSession();
    void setMessages(std::vector<ChatMessage> messages);
    void setStreamingMessageID(const QUuid& id);
    void replaceActiveSession(ChatSession session);
    void startExtraction(const ChatAttachment& attachment);
    void cancelExtraction(const QUuid& attachmentID);
    void extractionEnded(const QUuid& attachmentID, const std::optional<QString>& text);

    AppState& m_state;
    AppState::TextExtractor m_extractor;
    ChatSession m_activeSession;
    std::vector<ChatMessage> m_messages;
    std::vector<ChatAttachment> m_pending;
    std::vector<ChatSessionSummary> m_sessions;
    QUuid m_streamingMessageID;
    // Extraction holds a thread for seconds (PDFs, text recognition): one low-priority thread of
    // its own, whatever the machine, so the thumbnails on the global pool never wait behind it
    // and at most one file is in memory at a time.
    QThreadPool m_extraction;
    QHash<QUuid, CancelSource> m_extracting;
    quint64 m_listing = 0;
    QSet<QUuid> m_removedWhileListing;
};

} // namespace vorlex
