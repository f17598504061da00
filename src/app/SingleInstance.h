#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace vorlex {

// One Vorlex per user. The first launch holds a lock file and listens on a local socket in the
// user's runtime folder ($XDG_RUNTIME_DIR); a later launch hands its arguments to it (none
// asks it to come to the front) and ends. Only processes of the same user are heard.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString socketPath();

    // Takes the lock and listens; false when another launch holds the lock. When the runtime
    // folder cannot be used at all, this launch runs alone (logged).
    bool claim();
    // Hands arguments to the launch that holds the lock; true once it confirmed them. Waits
    // at most 5 s on the Clock.
    static bool forward(const QStringList& arguments);

Q_SIGNALS:
    // A later launch without arguments.
    void reopenRequested();
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();
    void read(QLocalSocket* socket);

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server;
};

} // namespace vorlex
