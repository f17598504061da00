#pragma once

#include "foundation/Clock.h"
#include "notch/actions/NotchActions.h"
#include "reminders/ReminderRepeat.h"
#include "reminders/views/ReminderDateField.h"
#include "reminders/views/ReminderRowModel.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace vorlex {

class AppState;
class ReminderStore;

// The island's reminders panel: the composer (its title in AppState.reminderDraft, the date
// and repeat rule of its own), and the store's three lists as one flat list of section headers
// and rows, taken afresh from the store at every change and drawn lazily by the view (a change
// that keeps every entry in its place updates only the entries it touched). The
// completed section shows its first 15 while open. Every change goes through NotchActions.
class RemindersPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the island with the reminder store, the state and the actions.")
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool hasDraftText READ hasDraftText NOTIFY draftChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    Q_PROPERTY(bool showCompleted READ showCompleted NOTIFY listChanged)
    // The completed toggle's chevron: down while open.
    Q_PROPERTY(QString completedSymbol READ completedSymbol NOTIFY listChanged)
    Q_PROPERTY(vorlex::ReminderDateField* dateField READ dateField CONSTANT)
    Q_PROPERTY(QString repeatRule READ repeatRule NOTIFY repeatChanged)
    Q_PROPERTY(QString repeatLabel READ repeatLabel NOTIFY repeatChanged)
    Q_PROPERTY(bool repeating READ repeating NOTIFY repeatChanged)
    // The menu's items: maps of "rule" and "label"; the plain rules, then the custom submenu's.
    // The item whose rule is repeatRule carries the check mark.
    Q_PROPERTY(QVariantList plainRules READ plainRules NOTIFY rulesChanged)
    Q_PROPERTY(QVariantList customRules READ customRules NOTIFY rulesChanged)

public:
    enum class Item { header, completedToggle, row };
    Q_ENUM(Item)

    enum Role {
        itemRole = Qt::UserRole + 1,
        keyRole,
        kindRole,
        symbolRole,
        titleRole,
        countRole,
        reminderIDRole,
        markHelpRole,
        dueTextRole,
        relativeTextRole,
        chipsRole,
        offersSnoozeRole,
        deleteHelpRole,
    };

    static constexpr int completedShown = 15;

    RemindersPageModel(AppState& state, ReminderStore& store, NotchActions actions, QObject* parent = nullptr);
    ~RemindersPageModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString draft() const;
    void setDraft(const QString& draft);
    bool hasDraftText() const;
    bool empty() const;
    bool showCompleted() const { return m_showCompleted; }
    QString completedSymbol() const;
    ReminderDateField* dateField() { return &m_dateField; }
    QDateTime draftDate() const { return m_dateField.value(); }
    QString repeatRule() const { return m_repeat.rawValue(); }
    QString repeatLabel() const { return m_repeat.localizedLabel(); }
    bool repeating() const { return m_repeat.isRepeating(); }
    QVariantList plainRules() const;
    QVariantList customRules() const;

    // One hour from now, cut to the minute in local time.
    static QDateTime defaultDraftDate(const QDateTime& now);

    // Opens or closes the completed section: its rows come and go as rows (which the view
    // fades), not as a new list.
    Q_INVOKABLE void toggleCompleted();
    // Empties the draft and asks for a reminder with the trimmed title, the date and the rule
    // (no task instruction); then a fresh date and no repeat. Nothing for a blank title.
    Q_INVOKABLE void create();
    Q_INVOKABLE void setRepeatRule(const QString& rule);
    Q_INVOKABLE void completeReminder(const QString& id);
    Q_INVOKABLE void snoozeReminder(const QString& id);
    Q_INVOKABLE void deleteReminder(const QString& id);
    // The page came on screen: a fresh date; the field takes the focus 0.08 s later.
    Q_INVOKABLE void pageShown();
    // The list draws again (the clock moved): relative texts and snoozed chips follow now.
    Q_INVOKABLE void redraw();

Q_SIGNALS:
    void draftChanged();
    void listChanged();
    void repeatChanged();
    void rulesChanged();
    void focusRequested();

private:
    struct Entry {
        Item item;
        ReminderRowModel::Kind kind;
        int count = 0;
        ReminderRowModel row;
        bool operator==(const Entry&) const = default;
        QString key() const;
    };

    void sync();
    std::vector<Entry> entries() const;
    QVariantList rules(const std::vector<ReminderRepeat>& list) const;

    AppState& m_state;
    ReminderStore& m_store;
    NotchActions m_actions;
    ReminderDateField m_dateField;
    ReminderRepeat m_repeat;
    bool m_showCompleted = false;
    std::vector<Entry> m_entries;
    std::unique_ptr<ClockTimer> m_focusTimer;
};

} // namespace vorlex
