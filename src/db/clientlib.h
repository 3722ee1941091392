// A database client library's functions, looked up in the copy the Qt plugin has loaded into
// the process (pgapi.h, mysqlapi.h): the bulk paths work on the plugin's own handles, so they
// must call that copy, and a verb that never connects to that database does not map it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include <dlfcn.h>

namespace db::clientlib {

// A set of function pointers, found once and kept for the rest of the process.
template <typename Functions>
class Loaded {
public:
    // The functions; nullptr while no library of that name is in the process, or when it lacks
    // one of them. `fill(find, functions)` sets each pointer to find(its name). A library that
    // is not there yet is looked for again at the next call: the plugin may load it later.
    template <typename Fill>
    const Functions* get(const char* soname, Fill fill) {
        if (const Functions* f = ready_.load(std::memory_order_acquire)) return f;
        const std::lock_guard lock(finding_);
        if (const Functions* f = ready_.load(std::memory_order_relaxed)) return f;
        // RTLD_NOLOAD never maps a copy of its own. The reference it takes keeps the library
        // mapped for as long as the pointers live.
        void* lib = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!lib) return nullptr;
        bool complete = true;
        fill(
            [lib, &complete](const char* name) {
                void* address = ::dlsym(lib, name);
                complete = complete && address;
                return address;
            },
            functions_.emplace());
        if (!complete) {
            functions_.reset();
            ::dlclose(lib);
            return nullptr;
        }
        ready_.store(&*functions_, std::memory_order_release);
        return &*functions_;
    }

private:
    std::atomic<const Functions*> ready_{nullptr};
    std::mutex finding_;
    std::optional<Functions> functions_;
};

}  // namespace db::clientlib

// In the namespace where it stands, for the functions LIST names (LIST(X) applies X to each):
// struct Functions with a pointer for each; loaded(), the functions in the copy this process
// has loaded, nullptr while it has none or when that copy lacks one of them; and each function
// under its own name, calling loaded()'s, for the bulk paths once a handle showed that there is
// a copy. A call left unqualified goes to the library itself and does not link.
#define REPORTPACK_CLIENT_FUNCTIONS(LIST) \
    struct Functions {                    \
        LIST(REPORTPACK_CLIENT_POINTER)   \
    };                                    \
    const Functions* loaded();            \
    LIST(REPORTPACK_CLIENT_FORWARD)
#define REPORTPACK_CLIENT_POINTER(name) decltype(&::name) name = nullptr;
#define REPORTPACK_CLIENT_FORWARD(name)                     \
    template <typename... Args>                             \
    inline decltype(auto) name(Args&&... args) {            \
        return loaded()->name(std::forward<Args>(args)...); \
    }

// Defines loaded() for the functions LIST names, looked up in the library of that SONAME.
#define REPORTPACK_CLIENT_LOADED(LIST, SONAME)                                              \
    const Functions* loaded() {                                                             \
        static ::db::clientlib::Loaded<Functions> functions;                                \
        return functions.get(SONAME,                                                        \
                             [](auto find, Functions& f) { LIST(REPORTPACK_CLIENT_FIND) }); \
    }
#define REPORTPACK_CLIENT_FIND(name) f.name = reinterpret_cast<decltype(&::name)>(find(#name));
