#pragma once

// Owning pointers for GLib's reference-counted and allocated values, for references held within
// one scope. Objects whose lifetime a signal connection depends on keep their explicit
// references.

#include <glib-object.h>
#include <glib.h>
#include <memory>

namespace velta::host::gtk::detail {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
struct GStrvFree {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct GListFree {
    void operator()(GList* list) const noexcept { g_list_free(list); }
};
struct GPtrArrayUnref {
    void operator()(GPtrArray* array) const noexcept { g_ptr_array_unref(array); }
};
struct GUriUnref {
    void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};

// One reference to a GObject (a widget, a stream, a pixbuf...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
// A string GLib allocated, freed with g_free.
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
// A NULL-terminated string array, freed with g_strfreev.
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;
// A list whose links are freed, not its items.
using GListPtr = std::unique_ptr<GList, GListFree>;
using GPtrArrayPtr = std::unique_ptr<GPtrArray, GPtrArrayUnref>;
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

} // namespace velta::host::gtk::detail
