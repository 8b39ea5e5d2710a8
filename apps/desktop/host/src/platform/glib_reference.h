#pragma once

// Ownership of one GLib reference: the host's objects of the window system,
// the web view and the bridge are held through this, never released by hand,
// so every path out of a function drops what it took.

#include <memory>

#include <glib-object.h>

namespace folioxen::host {

// Drops a reference with the function its type's library names for it.
template <auto Drop>
struct DropReference {
    template <typename T>
    void operator()(T* object) const {
        Drop(object);
    }
};

// One owned reference to a `T`, dropped when the holder goes. A GObject drops
// it with g_object_unref; any other type names its own function. A null
// holder drops nothing.
template <typename T, auto Drop = &g_object_unref>
using GReference = std::unique_ptr<T, DropReference<Drop>>;

using BytesReference = GReference<GBytes, &g_bytes_unref>;

}  // namespace folioxen::host
