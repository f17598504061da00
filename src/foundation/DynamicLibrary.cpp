/*
 * Loads a shared library through dlopen on first use and looks up its functions by name, with one
 * mutex guarding the handle and the error text.
 */
#include "foundation/DynamicLibrary.h"

#include <dlfcn.h>

namespace vorlex {

DynamicLibrary::DynamicLibrary(const char* soname) : m_soname(soname) {}

bool DynamicLibrary::open()
{
    // A failed load counts as the one run too, so later calls return false without trying again.
    std::call_once(m_once, [this] {
        void* handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        std::lock_guard lock(m_lock);
        m_handle = handle;
        if (!handle)
            m_error = QString::fromLocal8Bit(dlerror());
    });
    std::lock_guard lock(m_lock);
    return m_handle != nullptr;
}

void* DynamicLibrary::address(const char* name)
{
    if (!open())
        return nullptr;
    // Taken only after open() has returned, since open() locks this same non-recursive mutex.
    std::lock_guard lock(m_lock);
    dlerror();
    void* found = dlsym(m_handle, name);
    if (!found)
        m_error = QStringLiteral("%1: %2 yok").arg(QString::fromLatin1(m_soname), QString::fromLatin1(name));
    return found;
}

QString DynamicLibrary::error() const
{
    std::lock_guard lock(m_lock);
    return m_error;
}

} // namespace vorlex
