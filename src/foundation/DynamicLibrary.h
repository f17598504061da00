#pragma once

#include <QtCore/QString>

#include <mutex>

namespace vorlex {

// A system library opened at its first use rather than with the program: the text
// recognition, dictation and on-device model libraries (and what they pull in) would
// otherwise load, relocate and start their threads at every start, for features most starts
// never use. Opened once per process and never closed; safe to use from any thread.
class DynamicLibrary {
public:
    // soname: the versioned file name the linker would record ("libtesseract.so.5").
    explicit DynamicLibrary(const char* soname);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Whether the library is open, opening it on the first call; error() tells why not.
    bool open();
    // The function of that name, typed as Function; null when the library did not open or
    // has no such symbol (error() tells which).
    template <typename Function>
    Function* function(const char* name)
    {
        return reinterpret_cast<Function*>(address(name));
    }
    // Sets slot to the function named name, typed as the slot is; false when it is missing.
    template <typename Function>
    bool resolve(Function*& slot, const char* name)
    {
        slot = function<Function>(name);
        return slot != nullptr;
    }
    // The loader's text of the last failure, for the log.
    QString error() const;

private:
    void* address(const char* name);

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    mutable std::mutex m_lock;
    QString m_error;
};

} // namespace vorlex
