#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vorlex {

// The composer's compact date-and-time field: day, month, hour and minute segments in the
// interface language's order, with the separators its locale writes between them. Up and Down
// (and the wheel) step the focused segment, digits type into it, a date chosen in the month
// grid keeps the time. The lower bound is the clock's now, read at every change and every
// redraw: a value below it snaps up to it.
class ReminderDateField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the reminders panel.")
    Q_PROPERTY(QDateTime value READ value NOTIFY changed)
    // Maps of "text" and "field" (a Field, or -1 for a separator).
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    // The month grid: its month's name, the weekdays' short names from the language's first
    // day of the week, and six weeks of days as maps of "key", "day", "inMonth", "allowed"
    // (not before today) and "chosen".
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(QStringList weekdays READ weekdays NOTIFY monthChanged)
    Q_PROPERTY(QVariantList monthDays READ monthDays NOTIFY monthChanged)
    // The Field typed into and stepped; -1 before the field is first used.
    Q_PROPERTY(int focusedField READ focusedField WRITE setFocusedField NOTIFY changed)

public:
    enum class Field { day, month, hour, minute };
    Q_ENUM(Field)

    explicit ReminderDateField(QObject* parent = nullptr);

    QDateTime value() const { return m_value; }
    QDate date() const { return m_value.toLocalTime().date(); }
    QDate minimumDate() const;
    // Days as yyyymmdd numbers: a QDate reaches JavaScript as midnight UTC, a day off west of
    // Greenwich.
    int dayKey() const { return key(date()); }
    int minimumDayKey() const { return key(minimumDate()); }
    static int key(const QDate& day) { return day.year() * 10000 + day.month() * 100 + day.day(); }
    QVariantList segments() const;
    QString monthTitle() const;
    QStringList weekdays() const;
    QVariantList monthDays() const;
    int focusedField() const { return m_focused; }
    void setFocusedField(int field);

    // Sets the value (snapped up to now); told to onEdited only for the user's own changes.
    void setValue(const QDateTime& value);
    std::function<void(const QDateTime&)> onEdited;

    // The fields in the interface language's order.
    static std::vector<Field> order();

    Q_INVOKABLE void step(int delta);
    Q_INVOKABLE void typeDigit(int digit);
    void chooseDate(const QDate& day);
    // The month grid's day (month from 1), without a JavaScript date's time-zone shift.
    Q_INVOKABLE void chooseDay(int key) { chooseDate(QDate(key / 10000, key / 100 % 100, key % 100)); }
    // The grid opens on the value's month and moves by months.
    Q_INVOKABLE void openMonth();
    Q_INVOKABLE void showMonth(int delta);
    // The view draws again: the bound moves with the clock, and with it the value.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();
    void monthChanged();

private:
    void edit(const QDateTime& value);
    QDateTime withField(const QDateTime& base, Field field, int number) const;

    QDateTime m_value;
    int m_focused = -1;
    // Digits typed into the focused field so far.
    int m_typed = 0;
    int m_typedDigits = 0;
    // The value before the first digit: a number typed on is read against it, not against a
    // first digit's value that the bound snapped up.
    QDateTime m_typingBase;
    // The first of the month the grid shows.
    QDate m_month;
};

} // namespace vorlex
