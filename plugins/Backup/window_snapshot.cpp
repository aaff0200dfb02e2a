#include "plugins/Backup/window_snapshot.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

namespace backup {

namespace {

bool write_png(cairo_surface_t* surface, const std::string& path, std::string& error) {
    const std::string temporary = path + ".part";
    if (cairo_surface_write_to_png(surface, temporary.c_str()) != CAIRO_STATUS_SUCCESS) {
        error = "the picture could not be written";
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "the picture could not be put in place";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void write_error(const std::string& path, const std::string& error) {
    if (FILE* f = std::fopen((path + ".error").c_str(), "w")) {
        std::fputs((error + "\n").c_str(), f);
        std::fclose(f);
    }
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
