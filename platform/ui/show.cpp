/*
 * Brings the top-level window holding a GTK widget on screen and presents it; null or non-widget
 * handles are ignored.
 */
#include "platform/ui/show.h"

#include <gtk/gtk.h>

namespace platform::ui {

void show_window(void* widget) {
    if (!widget || !GTK_IS_WIDGET(widget)) return;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    gtk_widget_show(top);
    if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
}

}  // namespace platform::ui
