#pragma once

#include "foundation/Job.h"
#include "recall/ActivityStore.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vorlex {

class ActivityLogger;
class SettingsView;

// The activity page of the settings: the recording mode, the retention, the exclusions draft,
// the screen-capture notice and the history's size with its delete button. The store's work
// (prune, statistics, wipe) runs on the store's own queue, never on the main thread; the
// results come back there. A load or delete under way finishes after the page closed, but
// nothing is written to a view that is gone.
class ActivitySection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(int retention READ retention NOTIFY changed)
    Q_PROPERTY(bool exclusionsDirty READ exclusionsDirty NOTIFY changed)
    Q_PROPERTY(bool screenNoticeShown READ screenNoticeShown NOTIFY changed)
    Q_PROPERTY(bool retentionShown READ retentionShown NOTIFY changed)
    Q_PROPERTY(bool statsShown READ statsShown NOTIFY changed)
    Q_PROPERTY(QString statsText READ statsText NOTIFY changed)
    Q_PROPERTY(QString modeCaptionKey READ modeCaptionKey NOTIFY changed)
    Q_PROPERTY(QVariantList modeChoices READ modeChoices NOTIFY changed)
    Q_PROPERTY(QVariantList retentionChoices READ retentionChoices NOTIFY changed)

public:
    ActivitySection(SettingsView& view, ActivityStore* store, ActivityLogger* logger, QObject* parent = nullptr);

    // "off", "basic" or "detailed".
    QString mode() const;
    int retention() const;
    bool exclusionsDirty() const;
    // Detailed mode reads the screen, which needs screen capture.
    bool screenNoticeShown() const;
    bool retentionShown() const;
    // A history of one entry or more, whatever the mode.
    bool statsShown() const;
    // The count, the size and, where known, the oldest entry's date, in the interface language.
    QString statsText() const;
    QString modeCaptionKey() const;
    QVariantList modeChoices() const;
    QVariantList retentionChoices() const;

    // The selected choice does nothing. A mode is stored, the logger started or stopped, and the
    // statistics loaded again.
    Q_INVOKABLE void setMode(const QString& mode);
    // Stores the days and prunes what ended before now less that many days.
    Q_INVOKABLE void setRetention(int days);
    // Stores the draft exactly as typed.
    Q_INVOKABLE void saveExclusions();
    // Wipes the history, then the logger starts a new row and the statistics load again.
    Q_INVOKABLE void deleteHistory();
    // The page came on screen.
    Q_INVOKABLE void reloadStats();
    Q_INVOKABLE void openScreenRecordingSettings();

    // The store's statistics into the view.
    QCoro::Task<void> loadStats();
    // Completes once the loads, prunes and deletes started so far have ended.
    QCoro::Task<void> workFinished() const;

    // What the statistics show, in the interface language: the count, the size and, when there
    // is one, the oldest entry's date, joined by " · ".
    static QString statsText(const ActivityStore::Stats& stats);

Q_SIGNALS:
    void changed();

private:
    ActivityStore& store() const;
    ActivityLogger& logger() const;
    void track(Job job);
    QCoro::Task<void> wipeAndReload();

    QPointer<SettingsView> m_view;
    ActivityStore* m_store;
    ActivityLogger* m_logger;
    std::vector<Job> m_work;
};

} // namespace vorlex
