// Owning pointers for GObject references and GLib allocations. Every call
// site says whether it adopts a reference the call returned or adds one.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace marovel::gtk {

template <typename T>
class GRef {
public:
    GRef() = default;
    static GRef adopt(T* p) { return GRef(p); }
    static GRef retain(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    // For floating references (widgets before they are parented).
    static GRef sink(T* p) { return GRef(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr); }

    GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GRef() {
        if (p_) g_object_unref(p_);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

private:
    explicit GRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Out-parameter helper: `GError* e = nullptr; call(&e); GErrorPtr err(e);`
}  // namespace marovel::gtk
