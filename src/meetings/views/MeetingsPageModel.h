#pragma once

#include "meetings/views/MeetingDetailModel.h"
#include "meetings/views/MeetingListModel.h"
#include "meetings/views/MeetingNotice.h"
#include "meetings/views/MeetingRecordControl.h"
#include "meetings/views/MeetingRowLook.h"
#include "meetings/views/MeetingsLook.h"
#include "notch/actions/NotchActions.h"

#include <QtCore/QObject>
#include <QtGui/QColor>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class AppState;
class MeetingCenter;

// The island's meetings page: the record control and its notice over the center's state and
// the permissions, then the page of the meeting AppState.meetingDetailID names while the store
// holds it, else the list, else the empty state. A deleted selection shows the list again but
// stays set until a back control or the next selection replaces it. Every change goes through
// NotchActions.
class MeetingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the meeting center, the state and the actions.")
    Q_PROPERTY(vorlex::MeetingListModel* list READ list CONSTANT)
    Q_PROPERTY(vorlex::MeetingDetailModel* detail READ detail CONSTANT)
    Q_PROPERTY(int content READ content NOTIFY contentChanged)
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY contentChanged)
    Q_PROPERTY(bool showsList READ showsList NOTIFY contentChanged)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY contentChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY headerChanged)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY headerChanged)
    Q_PROPERTY(QString recordSymbol READ recordSymbol NOTIFY headerChanged)
    Q_PROPERTY(QString recordTitle READ recordTitle NOTIFY headerChanged)
    Q_PROPERTY(QString recordTooltip READ recordTooltip NOTIFY headerChanged)
    Q_PROPERTY(QString recordTrailing READ recordTrailing NOTIFY headerChanged)
    Q_PROPERTY(bool recordTrailingIsTime READ recordTrailingIsTime NOTIFY headerChanged)
    Q_PROPERTY(QColor recordForeground READ recordForeground NOTIFY headerChanged)
    Q_PROPERTY(QColor recordTrailingColor READ recordTrailingColor NOTIFY headerChanged)
    Q_PROPERTY(QColor recordFill READ recordFill NOTIFY headerChanged)
    Q_PROPERTY(QColor recordBorder READ recordBorder NOTIFY headerChanged)
    Q_PROPERTY(int noticeKind READ noticeKind NOTIFY headerChanged)
    Q_PROPERTY(QString noticeSymbol READ noticeSymbol NOTIFY headerChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY headerChanged)
    Q_PROPERTY(QColor noticeColour READ noticeColour NOTIFY headerChanged)
    Q_PROPERTY(QString grantTitle READ grantTitle NOTIFY headerChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY headerChanged)
    Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY headerChanged)
    Q_PROPERTY(QString deleteHelp READ deleteHelp NOTIFY headerChanged)
    Q_PROPERTY(QColor emptyBadgeFill READ emptyBadgeFill CONSTANT)
    Q_PROPERTY(QColor emptyBadgeTint READ emptyBadgeTint CONSTANT)
    Q_PROPERTY(QColor emptyTitleColour READ emptyTitleColour CONSTANT)
    Q_PROPERTY(QColor emptyBodyColour READ emptyBodyColour CONSTANT)
    Q_PROPERTY(QColor titleColour READ titleColour CONSTANT)
    Q_PROPERTY(QColor detailsColour READ detailsColour CONSTANT)
    Q_PROPERTY(QColor dueColour READ dueColour CONSTANT)
    Q_PROPERTY(QColor dotColour READ dotColour CONSTANT)
    Q_PROPERTY(QColor trashColour READ trashColour CONSTANT)
    Q_PROPERTY(QColor failedFill READ failedFill CONSTANT)
    Q_PROPERTY(QColor failedColour READ failedColour CONSTANT)
    Q_PROPERTY(QColor spinnerColour READ spinnerColour CONSTANT)

public:
    enum class Content { detail, list, empty };
    Q_ENUM(Content)

    MeetingsPageModel(AppState& state, MeetingCenter& center, NotchActions actions, QObject* parent = nullptr);
    ~MeetingsPageModel() override;

    MeetingListModel* list() { return &m_list; }
    MeetingDetailModel* detail() { return &m_detail; }
    int content() const { return int(m_content); }
    bool showsDetail() const { return m_content == Content::detail; }
    bool showsList() const { return m_content == Content::list; }
    bool showsEmpty() const { return m_content == Content::empty; }

    MeetingRecordControl recordControl() const;
    MeetingNotice notice() const;
    bool recording() const;
    bool recordEnabled() const { return recordControl().enabled; }
    QString recordSymbol() const { return recordControl().symbol; }
    QString recordTitle() const { return recordControl().title; }
    QString recordTooltip() const { return recordControl().tooltip; }
    QString recordTrailing() const { return recordControl().trailing; }
    bool recordTrailingIsTime() const { return recordControl().trailingIsTime; }
    QColor recordForeground() const { return recordControl().foreground; }
    QColor recordTrailingColor() const { return recordControl().trailingColor; }
    QColor recordFill() const { return recordControl().fill; }
    QColor recordBorder() const { return recordControl().border; }
    int noticeKind() const { return int(notice().kind); }
    QString noticeSymbol() const { return notice().symbol; }
    QString noticeText() const { return notice().text; }
    QColor noticeColour() const { return notice().colour; }

    QString grantTitle() const;
    QString emptyTitle() const;
    QString emptyBody() const;
    QString deleteHelp() const;
    static QColor emptyBadgeFill() { return MeetingsLook::withOpacity(MeetingsLook::recordingRed(), 0.12); }
    static QColor emptyBadgeTint() { return MeetingsLook::withOpacity(MeetingsLook::recordingRed(), 0.8); }
    static QColor emptyTitleColour() { return MeetingsLook::white(0.75); }
    static QColor emptyBodyColour() { return MeetingsLook::white(0.4); }
    static QColor titleColour() { return MeetingsLook::white(0.93); }
    static QColor detailsColour() { return MeetingsLook::white(0.38); }
    static QColor dueColour() { return MeetingsLook::white(0.5); }
    static QColor dotColour() { return MeetingsLook::white(0.25); }
    static QColor trashColour() { return MeetingsLook::trashRed(); }
    static QColor failedFill() { return MeetingsLook::withOpacity(MeetingsLook::warningAmber(), 0.15); }
    static QColor failedColour() { return MeetingsLook::warningAmber(); }
    static QColor spinnerColour() { return MeetingsLook::spinnerTint(); }
    Q_INVOKABLE static QColor rowFill(bool hovering) { return MeetingRowLook::cardFill(hovering); }
    Q_INVOKABLE static QColor rowBorder(bool hovering) { return MeetingRowLook::cardBorder(hovering); }

    Q_INVOKABLE void toggleRecording();
    // The settings page the permission notice names.
    Q_INVOKABLE void grant();
    Q_INVOKABLE void openMeeting(const QString& meetingID);
    // Only a meeting that is not being recorded.
    Q_INVOKABLE void deleteMeeting(const QString& meetingID);
    Q_INVOKABLE void back();

Q_SIGNALS:
    void contentChanged();
    void headerChanged();

private:
    void sync();

    AppState& m_state;
    MeetingCenter& m_center;
    NotchActions m_actions;
    MeetingListModel m_list;
    MeetingDetailModel m_detail;
    Content m_content = Content::empty;
};

} // namespace vorlex
