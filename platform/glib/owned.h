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

// A release by the handle type's own function: `struct Release<X> : ReleaseWith<X, x_unref> {};`.
template <class T, auto release>
struct ReleaseWith {
  void operator()(T* handle) const { release(handle); }
};

template <>
struct Release<GError> : ReleaseWith<GError, g_error_free> {};

template <>
struct Release<GBytes> : ReleaseWith<GBytes, g_bytes_unref> {};

template <>
struct Release<GUri> : ReleaseWith<GUri, g_uri_unref> {};

template <>
struct Release<GVariant> : ReleaseWith<GVariant, g_variant_unref> {};

// Text GLib hands over ("transfer full" gchar*).
template <>
struct Release<gchar> : ReleaseWith<gchar, g_free> {};

template <>
struct Release<GSource> : ReleaseWith<GSource, g_source_unref> {};

// One owned reference to any C handle, released with the pointer.
template <class T>
using Owned = std::unique_ptr<T, Release<T>>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
Owned<T> adopt(T* handle) {
  return Owned<T>(handle);
}

}  // namespace tarvo::platform::glib
