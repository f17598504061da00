#pragma once

#include "foundation/Job.h"
#include "recall/memory/MemoryEntryList.h"
#include "recall/memory/MemoryItem.h"
#include "state/AppState.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vorlex {

class MemoryCenter;
class MemoryStore;

// Every decision of the memory page in the settings: the switch and the retention choice
// (read from the settings once, when the model is made, and written only on the user's
// change), the overview's status and slot, the question and add rows, and the entries card.
// It holds no memory data of its own: what it shows is worked out afresh from the store, the
// center and the state at each change of any of them, so relative times move on only then.
// Jobs started by its buttons are not its own and outlive it; only the refresh task, which
// runs while the management area is open, is cancelled with it.
class MemoryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings page with the state, the memory center and its store.")
    Q_PROPERTY(vorlex::AppState* state READ state CONSTANT)
    Q_PROPERTY(vorlex::MemoryEntryList* entries READ entries CONSTANT)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // The retention choices' titles (90, 365, 0 days), and the one in force: -1 for a stored
    // value none of them matches.
    Q_PROPERTY(QStringList retentionTitles READ retentionTitles NOTIFY changed)
    Q_PROPERTY(int retentionIndex READ retentionIndex NOTIFY retentionChanged)
    Q_PROPERTY(QString disabledCaption READ disabledCaption NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString manageTitle READ manageTitle NOTIFY changed)
    Q_PROPERTY(bool managing READ managing NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QString lastReply READ lastReply NOTIFY changed)
    Q_PROPERTY(bool showsPreparing READ showsPreparing NOTIFY changed)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
    // Maps of "id", "title" (empty without one) and "body", in order.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool showsCreate READ showsCreate NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    Q_PROPERTY(bool showsCompact READ showsCompact NOTIFY changed)
    Q_PROPERTY(bool showsDeleteAll READ showsDeleteAll NOTIFY changed)

public:
    // An assistant-made entry older than this (180 days) counts as old.
    static constexpr qint64 ageLimitSeconds = 15'552'000;
    static constexpr int retentionChoices[3] = {90, 365, 0};

    MemoryViewModel(AppState& state, MemoryCenter& center, QObject* parent = nullptr);
    ~MemoryViewModel() override;

    AppState* state() const { return m_state; }
    MemoryEntryList* entries() { return &m_entries; }
    bool enabled() const { return m_enabled; }
    int retentionDays() const { return m_retentionDays; }
    QStringList retentionTitles() const;
    int retentionIndex() const;
    QString disabledCaption() const;
    QString statusLine() const;
    QString manageTitle() const;
    bool managing() const;
    bool working() const;
    QString lastError() const;
    QString lastReply() const;
    bool showsPreparing() const;
    bool hasSummary() const;
    QVariantList sections() const;
    bool showsCreate() const;
    bool canSend() const;
    bool canAdd() const;
    QString listTitle() const;
    bool showsCompact() const;
    bool showsDeleteAll() const;

    // The date relative to the clock's now, units written out, in the interface language.
    static QString relativeTime(const QDateTime& date);
    // Source, the restatements when more than one, the relative time, and "old" past the age
    // limit for an assistant-made entry, joined with " · ".
    static QString entryDetail(const MemoryItem& item);
    static bool isOld(const MemoryItem& item, const QDateTime& now);

    // The user's own changes of the two controls: each writes its setting (a retention choice
    // also drops the entries it expires at once).
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void chooseRetention(int index);
    // Opens or closes the management area, and clears the reply.
    Q_INVOKABLE void toggleManaging();
    Q_INVOKABLE void regenerateSummary();
    Q_INVOKABLE void consolidate();
    // The question draft goes to the center as typed; the field empties at once.
    Q_INVOKABLE void send();
    // The trimmed add draft becomes a user-made fact; the field empties.
    Q_INVOKABLE void addEntry();
    Q_INVOKABLE void forget(const QString& id);
    Q_INVOKABLE void deleteAll();
    // The view came on screen or went: the refresh task starts, or ends with its request.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void changed();
    void enabledChanged();
    void retentionChanged();

private:
    void redraw();
    void restartRefresh();

    QPointer<AppState> m_state;
    QPointer<MemoryCenter> m_center;
    MemoryEntryList m_entries;
    bool m_enabled = true;
    int m_retentionDays = 365;
    bool m_shown = false;
    Job m_refresh;
};

} // namespace vorlex
