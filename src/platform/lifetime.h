// State the load hooks reach. They run before the library's other globals
// are constructed (the order of files is the linker's) and, at exit, after
// the process's exit handlers have destroyed function-local statics. Such
// state is therefore built on first use into storage that needs no
// constructor, and destroyed only when the unload hook says so.
#pragma once

#include <new>

namespace tavcpl {

template <class T>
class Lasting {
public:
    constexpr Lasting() = default;
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& get() {
        if (!built_) {
            ::new (static_cast<void*>(storage_)) T();
            built_ = true;
        }
        return *std::launder(reinterpret_cast<T*>(storage_));
    }
    void destroy() {
        if (!built_) return;
        std::launder(reinterpret_cast<T*>(storage_))->~T();
        built_ = false;
    }

private:
    alignas(T) unsigned char storage_[sizeof(T)] = {};
    bool built_ = false;
};

}  // namespace tavcpl
