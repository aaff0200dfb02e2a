// The desktop face over GTK, the StatusNotifierItem library (AppIndicator) and
// libnotify. Thin on purpose: what is shown is decided in protection_monitor.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <cstdio>

#include "notifier/desktop.h"

namespace notifier {

namespace {

// The icon named on every notification.
constexpr const char* launcher_icon = "quorvex-backup";

// The signal data points at a std::function inside actions_, so the desktop has to outlive its
// menu items.
void call_action(GtkMenuItem*, gpointer action) {
    (*static_cast<std::function<void()>*>(action))();
}

class gtk_desktop final : public desktop {
  public:
    gtk_desktop(const desktop_actions& actions, const std::string& icon_folder, bool with_tray)
        : actions_(actions) {
        // libnotify is set up once per process, even if several desktops are made.
        if (!notify_is_initted()) notify_init("Quorvex Backup");
        if (with_tray) make_tray(icon_folder);
    }

    ~gtk_desktop() override {
        if (indicator_) g_object_unref(indicator_);
    }

    // Without a tray there is no indicator, so state changes show nothing.
    void show_state(protection_state state, const std::string& summary) override {
        if (!indicator_) return;
        // The state icon is looked up by name, first in the icon folder given to make_tray, then
        // in the icon theme.
        const std::string icon = std::string("quorvex-") + state_name(state);
        app_indicator_set_icon_full(indicator_, icon.c_str(), summary.c_str());
        app_indicator_set_title(indicator_, ("Quorvex Backup: " + summary).c_str());
        gtk_menu_item_set_label(GTK_MENU_ITEM(summary_item_), summary.c_str());
        const bool paused = state == protection_state::paused;
        // Only one of pause and resume shows at a time, chosen by whether the state is paused.
        gtk_widget_set_visible(pause_item_, !paused);
        gtk_widget_set_visible(resume_item_, paused);
    }

    void notify(const notification& n) override {
        NotifyNotification* shown =
            notify_notification_new(n.summary.c_str(), n.body.c_str(), launcher_icon);
        notify_notification_set_urgency(shown,
                                        n.urgent ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
        GError* error = nullptr;
        if (!notify_notification_show(shown, &error)) {
            // The text still reaches the user's log.
            std::fprintf(stderr, "quorvex-notifier: cannot show a notification (%s): %s: %s\n",
                         error ? error->message : "no notification service", n.summary.c_str(),
                         n.body.c_str());
            if (error) g_error_free(error);
        }
        g_object_unref(shown);
    }

  private:
    GtkWidget* add_item(GtkWidget* menu, const char* label, std::function<void()>* action) {
        GtkWidget* item = gtk_menu_item_new_with_label(label);
        // An item with no action is shown greyed out; the summary line is built this way.
        if (action)
            g_signal_connect(item, "activate", G_CALLBACK(call_action), action);
        else
            gtk_widget_set_sensitive(item, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
        return item;
    }

    void make_tray(const std::string& icon_folder) {
        // The "quorvex-pending" icon shows until the first show_state.
        indicator_ = app_indicator_new("quorvex-backup", "quorvex-pending",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        // With an empty folder, only the icon theme is searched.
        if (!icon_folder.empty())
            app_indicator_set_icon_theme_path(indicator_, icon_folder.c_str());
        GtkWidget* menu = gtk_menu_new();
        summary_item_ = add_item(menu, "Waiting for the backup engine", nullptr);
        GtkWidget* separator = gtk_separator_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
        gtk_widget_show(separator);
        add_item(menu, "Open Quorvex Backup", &actions_.open_pages);
        pause_item_ = add_item(menu, "Pause protection", &actions_.pause);
        resume_item_ = add_item(menu, "Resume protection", &actions_.resume);
        // Hidden at first, so the menu starts offering pause until a state says paused.
        gtk_widget_hide(resume_item_);
        add_item(menu, "Quit", &actions_.quit);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    desktop_actions actions_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* summary_item_ = nullptr;
    GtkWidget* pause_item_ = nullptr;
    GtkWidget* resume_item_ = nullptr;
};

}  // namespace

std::unique_ptr<desktop> make_desktop(const desktop_actions& actions,
                                      const std::string& icon_folder, bool with_tray) {
    return std::make_unique<gtk_desktop>(actions, icon_folder, with_tray);
}

}  // namespace notifier
