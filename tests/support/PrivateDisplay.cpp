#include "support/PrivateDisplay.h"

#include <csignal>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlex::test {
namespace {
pid_t g_server = 0;
QString g_display;
} // namespace

bool PrivateDisplay::start()
{
    if (g_server > 0)
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes the number it chose once it listens.
    std::string number;
    char c = 0;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid <= 0)
        return false;
    if (number.empty()) {
        waitpid(pid, nullptr, 0);
        return false;
    }
    g_server = pid;
    g_display = QStringLiteral(":") + QString::fromStdString(number);
    qputenv("DISPLAY", g_display.toUtf8());
    return true;
}

void PrivateDisplay::stop()
{
    if (g_server <= 0)
        return;
    ::kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
    g_display.clear();
}

QString PrivateDisplay::display() { return g_display; }

} // namespace vorlex::test
