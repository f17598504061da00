#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace vorlex {

// Turns SIGTERM (the end of the desktop session, a plain kill) and SIGINT (Ctrl+C in a
// terminal) into a signal on the main thread, through a pipe that the handler writes to, so
// the application quits through its shut-down instead of dying. One instance at a time; its
// destruction gives both signals their default action back.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    void drain();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vorlex
