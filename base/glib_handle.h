// Owners for GLib, GObject and other C resources, so nothing is released by hand. Header only:
// the code that includes it links the library whose release function it names.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace pavaro::base {

// Calls Release on a non-null pointer: the deleter of every owner below.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* resource) const {
    if (resource != nullptr) Release(resource);
  }
};

// Owns one C resource released by Release, for example GHandle<GBytes, g_bytes_unref>.
template <class T, auto Release>
using GHandle = std::unique_ptr<T, Releaser<Release>>;

// Owns one reference to a GObject.
template <class T>
using GRef = GHandle<T, g_object_unref>;

// The two owners nearly every GLib call site needs.
using GChars = GHandle<gchar, g_free>;
using GErrorHandle = GHandle<GError, g_error_free>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <class T>
GRef<T> adopt(T* object) {
  return GRef<T>(object);
}
// Adds a reference of our own (a "transfer none" return that must outlive its source).
template <class T>
GRef<T> retain(T* object) {
  return GRef<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}
// A reference that several holders share, taken over from the caller.
template <class T>
std::shared_ptr<T> share(T* owned) {
  return std::shared_ptr<T>(owned, Releaser<g_object_unref>{});
}

}  // namespace pavaro::base
