#pragma once

#include "state/views/ChatMessageList.h"
#include "state/views/PendingAttachmentList.h"
#include "state/views/SessionList.h"

#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QWindow;

namespace vorlex {

class AppState;

// Everything the chat page decides, over AppState: which of its parts show, the height of its
// scroll areas, the typing indicator, whether a message can be sent, and the page's calls,
// which go to AppState or through NotchActions. The page's QML only lays these out.
// (Property types are written with their namespace so that qmllint can match them.)
class ChatPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the application's state and actions.")
    Q_PROPERTY(vorlex::ChatMessageList* messages READ messages CONSTANT)
    Q_PROPERTY(vorlex::SessionList* sessions READ sessions CONSTANT)
    Q_PROPERTY(vorlex::PendingAttachmentList* pending READ pending CONSTANT)
    Q_PROPERTY(bool historyShown READ historyShown NOTIFY changed)
    Q_PROPERTY(bool conversationShown READ conversationShown NOTIFY changed)
    Q_PROPERTY(bool stripShown READ stripShown NOTIFY changed)
    Q_PROPERTY(bool composerShown READ composerShown NOTIFY changed)
    Q_PROPERTY(bool typingShown READ typingShown NOTIFY changed)
    Q_PROPERTY(bool typingTrailing READ typingTrailing NOTIFY changed)
    Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY changed)
    Q_PROPERTY(qreal scrollAreaHeight READ scrollAreaHeight NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)

public:
    // The page's two scroll areas.
    enum class Area { conversation, history };
    Q_ENUM(Area)

    ChatPageModel(AppState& state, NotchActions actions, QObject* parent = nullptr);
    ~ChatPageModel() override;

    ChatMessageList* messages() { return &m_messages; }
    SessionList* sessions() { return &m_sessions; }
    PendingAttachmentList* pending() { return &m_pending; }

    bool historyShown() const;
    bool conversationShown() const;
    bool stripShown() const;
    bool composerShown() const { return !historyShown(); }
    bool typingShown() const;
    bool typingTrailing() const;
    bool historyEmpty() const;
    qreal scrollAreaHeight() const;
    QString draft() const;
    void setDraft(const QString& draft);
    bool canSend() const;

    // The height of a scroll area from the measured content h and the dragged extra height d:
    // at least 24 and at most 370 + d while there is content, else d when that is positive.
    static qreal areaHeight(qreal contentHeight, qreal dockHeight);
    static bool canSend(const QString& draft, bool hasPendingAttachments);
    // What the attach panel offers: images, PDFs, text, plain text, JSON and CSV.
    static QStringList attachmentTypes();

    // The visible island window, which the attach panel belongs to; the island sets it. Without
    // one (or when it gives none) the panel stands alone, centred on the screen.
    std::function<QWindow*()> visibleIslandPanel;

    // Sends the trimmed draft through sendChat, when there is anything to send.
    Q_INVOKABLE void send();
    Q_INVOKABLE void removeAttachment(const QString& attachmentID);
    // Opens the attach panel (one at a time); the files chosen go to addFiles.
    Q_INVOKABLE void pickAttachments();
    // The files chosen in the attach panel, in its order; then the field takes the focus.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    // Where the conversation scrolls to show its newest row: the typing row while it shows,
    // else the last message, resting against the bottom edge; -1 when there is nothing to show.
    // Takes the bottoms of both rows in the content and the area's height.
    Q_INVOKABLE qreal scrollTarget(qreal typingBottom, qreal lastMessageBottom, qreal contentHeight,
                                   qreal viewHeight) const;
    // The attachment strip's first position: its trailing end, where the newest chip is (the
    // left end when the page runs right to left).
    Q_INVOKABLE qreal stripStart(qreal contentWidth, qreal viewWidth) const;
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void openSession(const QString& sessionID);
    Q_INVOKABLE void deleteSession(const QString& sessionID);
    // The measured content of a scroll area; only the one that shows counts. Written into the
    // state after the layout pass that measured it, so the new height does not feed back into
    // the layout that is still running.
    Q_INVOKABLE void reportContentHeight(Area area, qreal height);
    // The page came on screen: the field takes the focus a moment later, once the island is up.
    Q_INVOKABLE void pageShown();
    // The conversation area came or went (switching to the history keeps the height).
    Q_INVOKABLE void conversationVisibilityChanged(bool visible);
    // The island took the page away: with the chat closed, its height is forgotten.
    Q_INVOKABLE void pageHidden();

Q_SIGNALS:
    void changed();
    // The conversation should show its newest row; animated for changes, not for the first show.
    void scrollToBottom(bool animated);
    void focusRequested();

private:
    bool working() const;
    void writeContentHeight(qreal height);

    AppState& m_state;
    NotchActions m_actions;
    ChatMessageList m_messages;
    SessionList m_sessions;
    PendingAttachmentList m_pending;
    bool m_wasWorking = false;
    std::unique_ptr<ClockTimer> m_focusTimer;
    Job m_attachPanel;
};

} // namespace vorlex
