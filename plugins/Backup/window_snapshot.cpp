#include "plugins/Backup/window_snapshot.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace backup {

bool save_window_snapshot(GtkWidget* widget, const std::string& path, std::string& error) {
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window || !gtk_widget_get_mapped(top)) {
        error = "the window is not shown";
        return false;
    }
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!picture) {
        error = "the window could not be read";
        return false;
    }
    const std::string temporary = path + ".part";
    GError* failure = nullptr;
    const bool saved = gdk_pixbuf_save(picture, temporary.c_str(), "png", &failure, nullptr);
    g_object_unref(picture);
    if (!saved) {
        error = failure ? failure->message : "the picture could not be written";
        if (failure) g_error_free(failure);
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

}  // namespace backup
