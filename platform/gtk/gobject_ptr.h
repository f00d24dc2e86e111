#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tarvo::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// An owned GObject reference, released with the pointer.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GUriDeleter {
  void operator()(GUri* uri) const {
    if (uri) g_uri_unref(uri);
  }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

}  // namespace tarvo::platform::gtk
