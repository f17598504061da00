#pragma once

#include <QCoro/QCoroTask>

#include <sys/types.h>

namespace vorlex::RelaunchWait {

// A program that replaces its data and starts again (the data import) hands its own process id
// to the new one, which waits here for it to end before it claims the single instance: at most
// 10 s on the Clock, then it goes on anyway. True when the process ended (or was gone already).
QCoro::Task<bool> waitFor(pid_t pid);

} // namespace vorlex::RelaunchWait
