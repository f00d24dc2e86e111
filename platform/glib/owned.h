#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tarvo::platform::glib {

// How a handle type gives its reference back. Every GObject type uses g_object_unref; the
// GLib handles that are not objects name their own release below, and a layer that owns yet
// another kind (GStreamer's boxed types, WebKit's records) adds its specialisation beside that use.
template <class T>
struct Release {
  void operator()(T* handle) const { g_object_unref(handle); }
};

template <>
struct Release<GError> {
  void operator()(GError* error) const { g_error_free(error); }
};

template <>
struct Release<GBytes> {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

template <>
struct Release<GUri> {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

template <>
struct Release<GVariant> {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Text GLib hands over ("transfer full" gchar*).
template <>
struct Release<gchar> {
  void operator()(gchar* text) const { g_free(text); }
};

template <>
struct Release<GSource> {
  void operator()(GSource* source) const { g_source_unref(source); }
};

// One owned reference to any C handle, released with the pointer.
template <class T>
using Owned = std::unique_ptr<T, Release<T>>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
Owned<T> adopt(T* handle) {
  return Owned<T>(handle);
}

}  // namespace tarvo::platform::glib
