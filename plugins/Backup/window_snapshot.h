#pragma once
// A PNG picture of the window that holds `widget`, as it shows on the screen.
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace backup {

// Written under a new temporary name and renamed, so a reader never sees half a picture
// and a link planted at the path is replaced, never followed;
// a page view is drawn by the browser and saved when that is done (a failure then
// leaves PATH.error).
// False with `error` set when the window is not shown or the file cannot be written.
bool save_window_snapshot(GtkWidget* widget, const std::string& path, std::string& error);

}  // namespace backup
