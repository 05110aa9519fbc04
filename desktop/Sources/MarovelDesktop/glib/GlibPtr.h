// Owning pointers for GLib's reference-counted types and its allocations.
// Every call site says what it does with a reference: `adopt` one that the
// call returned, `retain` (add) one it merely borrows, `sink` a floating one.
// Only headers of glib-2.0 and gobject-2.0 are included, so the core may use
// this too; the GObject parts cost nothing unless they are instantiated.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace marovel {

// How each type is referenced; the primary template covers every GObject.
template <typename T>
struct GRefTraits {
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
    static T* refSink(T* p) { return static_cast<T*>(g_object_ref_sink(p)); }
};
template <>
struct GRefTraits<GUri> {
    static GUri* ref(GUri* p) { return g_uri_ref(p); }
    static void unref(GUri* p) { g_uri_unref(p); }
};
template <>
struct GRefTraits<GVariant> {
    static GVariant* ref(GVariant* p) { return g_variant_ref(p); }
    static void unref(GVariant* p) { g_variant_unref(p); }
    static GVariant* refSink(GVariant* p) { return g_variant_ref_sink(p); }
};
template <>
struct GRefTraits<GBytes> {
    static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
    static void unref(GBytes* p) { g_bytes_unref(p); }
};
template <>
struct GRefTraits<GSource> {
    static GSource* ref(GSource* p) { return g_source_ref(p); }
    static void unref(GSource* p) { g_source_unref(p); }
};
template <>
struct GRefTraits<GMainContext> {
    static GMainContext* ref(GMainContext* p) { return g_main_context_ref(p); }
    static void unref(GMainContext* p) { g_main_context_unref(p); }
};

template <typename T>
class GRef {
public:
    using Traits = GRefTraits<T>;

    GRef() = default;
    static GRef adopt(T* p) { return GRef(p); }
    static GRef retain(T* p) { return GRef(p ? Traits::ref(p) : nullptr); }
    // For floating references (widgets before they are parented, variants
    // from a builder).
    static GRef sink(T* p) { return GRef(p ? Traits::refSink(p) : nullptr); }

    GRef(const GRef& o) : p_(o.p_ ? Traits::ref(o.p_) : nullptr) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) Traits::unref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to a callee that adopts it.
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

private:
    explicit GRef(T* p) : p_(p) {}
    T* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
// A string (or other block) that GLib allocated and the caller frees.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(char** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

// A GError the caller owns. Pass `out()` where a call reports one:
//   GErrorPtr error;
//   if (!call(..., error.out())) use(error->message);
class GErrorPtr {
public:
    GErrorPtr() = default;
    explicit GErrorPtr(GError* e) : e_(e) {}
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    GErrorPtr(GErrorPtr&& o) noexcept : e_(std::exchange(o.e_, nullptr)) {}
    ~GErrorPtr() {
        if (e_) g_error_free(e_);
    }

    // Clears any earlier error, then lends the slot to a call.
    GError** out() {
        if (e_) g_error_free(std::exchange(e_, nullptr));
        return &e_;
    }
    GError* get() const { return e_; }
    GError* operator->() const { return e_; }
    GError& operator*() const { return *e_; }
    explicit operator bool() const { return e_ != nullptr; }

private:
    GError* e_ = nullptr;
};

}  // namespace marovel
