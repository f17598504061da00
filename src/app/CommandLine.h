#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <sys/types.h>

namespace vorlex {

// What the program was asked to do by its arguments, read before any Qt object exists.
struct CommandLine {
    // "--test-local-model" followed by a model id: run that model's self-test instead of the
    // application. The first occurrence wins; as the last argument the flag is ignored.
    std::optional<QString> selfTestModel;
    // "--relaunch-after <pid>": wait for that process to end before starting.
    std::optional<pid_t> relaunchAfter;
    // "--relaunch-after" with no process id after it.
    bool badRelaunchAfter = false;
    // Every argument after the program's path but the relaunch pair, in order: what a second
    // launch hands to the running one.
    QStringList arguments;

    // arguments[0] is the program's path.
    static CommandLine parse(const QStringList& arguments);
};

} // namespace vorlex
