#pragma once
// A shared library loaded when a program first needs it, not at start: the
// forwarders of its functions (PgLibrary.cpp, XlsxLibrary.cpp) look each one
// up here once. A library that cannot be loaded says why in error().
#include <dlfcn.h>

#include <mutex>
#include <string>

namespace pondra {

class LazyLibrary
{
public:
    // why: the start of the message when it cannot be loaded, end: what
    // follows the loader's reason.
    LazyLibrary(const char* fileName, const char* why, const char* end = "")
        : m_fileName(fileName), m_why(why), m_end(end)
    {
    }

    // The library's function, or nullptr when the library or the function is missing.
    template <typename F>
    F* function(const char* name)
    {
        void* handle = load();
        return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    }

    const std::string& error()
    {
        load();
        return m_error;
    }

private:
    void* load()
    {
        std::call_once(m_once, [this] {
            m_handle = dlopen(m_fileName, RTLD_NOW | RTLD_LOCAL);
            if (!m_handle) {
                const char* reason = dlerror();
                m_error = std::string(m_why) + (reason ? reason : m_fileName) + m_end;
            }
        });
        return m_handle;
    }

    const char* m_fileName;
    const char* m_why;
    const char* m_end;
    std::once_flag m_once;
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace pondra
