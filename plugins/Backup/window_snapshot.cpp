/*
 * Saves a picture of a shown window as a PNG file. For a WebKit view the page is captured
 * asynchronously. The request returns true at once, and the callback later writes the file, or
 * writes a companion ".error" file holding the message when drawing or writing fails. For any
 * other widget, the toplevel's GDK window is painted into a same-sized image surface
 * synchronously, and failures come back through error. Both paths encode through write_png, which
 * buffers the PNG in memory before handing it to replace_file.
 */
#include "plugins/Backup/window_snapshot.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/files/replace_file.h"

namespace backup {

namespace {

// Encoded in memory, then written through a new temporary file renamed into place: a
// link planted at the path is replaced, never followed.
bool write_png(cairo_surface_t* surface, const std::string& path, std::string& error) {
    std::string png;
    // The unary plus turns the captureless lambda into a plain function pointer, which is what the
    // cairo stream writer takes; out is the png string passed below.
    const auto append = +[](void* out, const unsigned char* data, unsigned int size) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), size);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(surface, append, &png) != CAIRO_STATUS_SUCCESS) {
        error = "the picture could not be drawn";
        return false;
    }
    std::error_code failure;
    if (!platform::files::replace_file(path, png, failure)) {
        error = "the picture could not be written: " + failure.message();
        return false;
    }
    return true;
}

void write_error(const std::string& path, const std::string& error) {
    std::error_code ignored;  // nowhere left to tell
    platform::files::replace_file(path + ".error", error + "\n", ignored);
}

}  // namespace

bool save_window_snapshot(GtkWidget* widget, const std::string& path, std::string& error) {
    if (!widget || !gtk_widget_get_mapped(widget)) {
        error = "the window is not shown";
        return false;
    }
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        // The page as the view shows it; the view fills the window.
        auto* target = new std::string(path);
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(widget), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::string> file(static_cast<std::string*>(data));
                GError* failure = nullptr;
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &failure);
                std::string error;
                if (!surface) {
                    write_error(*file, failure ? failure->message : "the page could not be drawn");
                } else if (!write_png(surface, *file, error)) {
                    write_error(*file, error);
                }
                if (surface) cairo_surface_destroy(surface);
                if (failure) g_error_free(failure);
            },
            target);
        return true;
    }
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window) {
        error = "the window is not shown";
        return false;
    }
    const int w = gdk_window_get_width(window), h = gdk_window_get_height(window);
    // RGB24 drops alpha; the final 1 is the scale factor.
    cairo_surface_t* surface = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_RGB24, w, h, 1);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_window(cr, window, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = write_png(surface, path, error);
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace backup
