#include "app/CommandLine.h"

namespace vorlex {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    const int testFlag = int(arguments.indexOf(QStringLiteral("--test-local-model")));
    if (testFlag >= 0 && testFlag + 1 < arguments.size())
        line.selfTestModel = arguments.at(testFlag + 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1String("--relaunch-after")) {
            line.arguments.append(arguments.at(i));
            continue;
        }
        bool ok = false;
        const qlonglong pid = i + 1 < arguments.size() ? arguments.at(i + 1).toLongLong(&ok, 10) : 0;
        if (ok && pid > 0 && pid == pid_t(pid)) {
            line.relaunchAfter = pid_t(pid);
            ++i;
        } else {
            line.badRelaunchAfter = true;
        }
    }
    return line;
}

} // namespace vorlex
