#pragma once

#include <QtCore/QStringList>

namespace vorlex::test {

// Runs the current test again in a child process inside namespaces of its own, made by
// unshare(1) with options such as "-rn" (a private network) or "-rm" (private mounts), so the
// test may change routes or mounts without privilege and without touching the machine.
// Returns true inside the child, where the test body goes on. In the parent it waits for the
// child, fails the test when the child failed, skips it when the kernel gives no such
// namespace, and returns false: the test then returns at once.
bool inPrivateNamespace(const QStringList& unshareOptions);

// Whether this process is the child that runAsOtherUser started for the current test.
bool inOtherUserRun();
// Runs the current test again in a child process as the user "nobody", with variable set to
// value, and waits for it; the test fails when the child failed. Only root can do this: the
// test skips itself when it does not run as root.
void runAsOtherUser(const char* variable, const QString& value);

} // namespace vorlex::test
