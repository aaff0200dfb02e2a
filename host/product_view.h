#pragma once
// The main window and its page view. The toolkit stays inside product_view.cpp.
#include <filesystem>
#include <memory>
#include <string_view>

#include "productmanager/IKelbrin.h"

namespace host {

class CProductApp;

class CProductView {
public:
    explicit CProductView(CProductApp& app);
    ~CProductView();
    CProductView(const CProductView&) = delete;
    CProductView& operator=(const CProductView&) = delete;

    // Creates the main window (hidden, 800 x 560, centred, titled "Halvorn") and the view.
    void create();
    // The view's window handle, handed to page handlers.
    GtkWidget* handle() const;
    // Opens the first page: the start product, else the start page.
    void first_update();

    void set_title(std::u16string_view title);
    // Small and big icon from an icon file; a missing or empty path leaves none.
    void set_icon(const std::filesystem::path& icon_file);
    // Opens a file of the installation, in the frame named `target` when given.
    void navigate(const std::filesystem::path& file, std::u16string_view target = {});
    // A second launch asked for this host: raise the window if the product shows it.
    void bring_to_front();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
