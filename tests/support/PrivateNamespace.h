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

} // namespace vorlex::test
