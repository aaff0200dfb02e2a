#pragma once
// The application: the product shown, the product named at start, the product manager.
#include <string>
#include <string_view>

#include "productmanager/product_mngr.h"

namespace host {

class CProductView;

class CProductApp {
public:
    IKelbrin* m_pCurrentProduct = nullptr;
    std::u16string m_strStartProduct;
    CProductMngr m_ProductMngr;

    // `folder` is the program folder, ending with '/'.
    void set_program_folder(std::string folder);
    const std::string& GetProgramFolder() const { return program_folder_; }
    void set_command_line(std::u16string line) { command_line_ = std::move(line); }
    const std::u16string& command_line() const { return command_line_; }

    // Shows product `name` in `view` (null: no view): scan, look up, activate, title,
    // icon, page handler and main page. An unknown name keeps the current product; a
    // name that cannot be part of a path (empty, '/', "." or "..") is unknown and no
    // page is opened for it.
    void ShowProduct(CProductView* view, std::u16string_view name);
    // The current product's page handler, asked afresh; null when there is none.
    IPageHandler* page_handler() const;
    // A command line forwarded by a second launch.
    void OnForwardedCommandLine(CProductView* view, std::u16string_view text);

private:
    std::string program_folder_;
    std::u16string program_folder16_;
    std::u16string command_line_;
};

}  // namespace host
