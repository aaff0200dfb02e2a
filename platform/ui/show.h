#pragma once
// Showing a window from its handle (GtkWidget*, opaque here).
namespace platform::ui {

// Shows the top-level window that holds `widget` and gives it the focus.
void show_window(void* widget);

}  // namespace platform::ui
