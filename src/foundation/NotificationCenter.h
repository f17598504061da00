#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

namespace vorlex {

// The process-wide centre for named notifications that carry no data (such as
// "vorlex.llmRetryScheduled"). Posting works from any thread; an observer gets each one in its
// context object's thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();

    void post(const QString& name);
    // Calls fn in context's thread for every later post of name, while context lives.
    QMetaObject::Connection observe(const QString& name, QObject* context, std::function<void()> fn);

Q_SIGNALS:
    void posted(const QString& name);
};

} // namespace vorlex
