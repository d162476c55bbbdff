// Owning references to GObjects, so that no early return can leak one.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace murmuro::gtk {

/// Holds one reference to a GObject-derived instance and drops it on destruction.
template <typename T>
class GPtr {
 public:
  GPtr() = default;
  /// Takes over a reference the caller owns (a "transfer full" return value).
  static GPtr adopt(T* object) { return GPtr(object); }
  /// Adds a reference of its own to an object the caller only borrows.
  static GPtr borrow(T* object) {
    if (object) g_object_ref(object);
    return GPtr(object);
  }

  GPtr(const GPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GPtr(GPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GPtr& operator=(GPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

/// Calls `Release` on a pointer; the deleter of `GOwned`.
template <auto Release>
struct GRelease {
  template <typename P>
  void operator()(P* pointer) const {
    if (pointer) Release(pointer);
  }
};

/// Owns one reference to a boxed or other non-GObject value (GBytes, a script message reply, a
/// user script, a string vector) and gives it back with `Release` on destruction.
template <typename T, auto Release>
using GOwned = std::unique_ptr<T, GRelease<Release>>;

using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GStrvPtr = GOwned<char*, g_strfreev>;

/// A shared reference to a boxed WebKit value that worker threads may carry: the last copy gives
/// it back on the UI thread. `ref` adds the reference held here.
template <typename T>
std::shared_ptr<T> share_boxed_with_workers(T* borrowed, T* (*ref)(T*), void (*unref)(T*)) {
  if (borrowed) ref(borrowed);
  return std::shared_ptr<T>(borrowed, [unref](T* object) {
    if (!object) return;
    struct Pending {
      T* object;
      void (*unref)(T*);
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          pending->unref(pending->object);
          delete pending;
          return G_SOURCE_REMOVE;
        },
        new Pending{object, unref});
  });
}

/// A shared reference to a WebKit object that worker threads may carry but WebKit lets only the UI
/// thread touch: copies can be made and dropped anywhere, and the last one hands its unref to the
/// UI thread, so the object is never finalised on a worker.
template <typename T>
std::shared_ptr<T> share_with_workers(T* borrowed) {
  if (borrowed) g_object_ref(borrowed);
  return std::shared_ptr<T>(borrowed, [](T* object) {
    if (!object) return;
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          g_object_unref(p);
          return G_SOURCE_REMOVE;
        },
        object);
  });
}

/// Frees a g_malloc'ed string on destruction.
class GString_ {
 public:
  explicit GString_(char* text) : text_(text) {}
  GString_(const GString_&) = delete;
  GString_& operator=(const GString_&) = delete;
  ~GString_() { g_free(text_); }
  const char* get() const { return text_; }

 private:
  char* text_;
};

/// Frees a GError on destruction.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  const char* message() const { return error_ ? error_->message : "unknown error"; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

}  // namespace murmuro::gtk
