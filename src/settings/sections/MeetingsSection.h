#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class SettingsView;

// The meetings page of the settings: the detection mode, the transcription model, how long
// audio is kept, the summary and speaker switches, and the screen-capture notice. Every choice
// is stored at once; only the detection mode is pushed to the meeting center, through the
// island's refreshMeetingDetection action.
class MeetingsSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QString detection READ detection NOTIFY changed)
    Q_PROPERTY(QString model READ model NOTIFY changed)
    Q_PROPERTY(int retention READ retention NOTIFY changed)
    Q_PROPERTY(bool autoSummarize READ autoSummarize NOTIFY changed)
    Q_PROPERTY(bool separateSpeakers READ separateSpeakers NOTIFY changed)
    Q_PROPERTY(bool screenNoticeShown READ screenNoticeShown NOTIFY changed)
    Q_PROPERTY(QVariantList detectionChoices READ detectionChoices NOTIFY changed)
    Q_PROPERTY(QVariantList modelChoices READ modelChoices NOTIFY changed)
    Q_PROPERTY(QVariantList retentionChoices READ retentionChoices NOTIFY changed)

public:
    explicit MeetingsSection(SettingsView& view, QObject* parent = nullptr);

    // "off" or "ask".
    QString detection() const;
    QString model() const;
    int retention() const;
    bool autoSummarize() const;
    bool separateSpeakers() const;
    // Screen capture is not granted: the meetings page says why it matters.
    bool screenNoticeShown() const;

    // [{value, title, detail}] in their order, in the interface language.
    QVariantList detectionChoices() const;
    QVariantList modelChoices() const;
    QVariantList retentionChoices() const;

    // A choice of the list: the selected one does nothing; another is set, stored and acted on.
    Q_INVOKABLE void setDetection(const QString& mode);
    Q_INVOKABLE void setModel(const QString& id);
    Q_INVOKABLE void setRetention(int days);
    // The switches' changes.
    Q_INVOKABLE void setAutoSummarize(bool on);
    Q_INVOKABLE void setSeparateSpeakers(bool on);
    // The notice's Grant: the desktop's privacy pane (X11 asks nobody for screen capture).
    Q_INVOKABLE void openScreenRecordingSettings();

Q_SIGNALS:
    void changed();

private:
    QPointer<SettingsView> m_view;
};

} // namespace vorlex
