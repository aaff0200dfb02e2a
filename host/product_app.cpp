// Product selection.
#include "host/product_app.h"

#include "host/paths.h"
#include "host/product_view.h"
#include "host/start_options.h"
#include "platform/text/text.h"

namespace host {

// Both encodings are kept: the product manager and Activate take UTF-16, while filesystem paths
// are built from the UTF-8 copy.
void CProductApp::set_program_folder(std::string folder) {
    program_folder_ = std::move(folder);
    program_folder16_ = platform::text::utf8_to_utf16(program_folder_);
}

IPageHandler* CProductApp::page_handler() const {
    if (!m_pCurrentProduct) return nullptr;
    // Looked up on every call, so a product switch is seen immediately and no handler pointer
    // outlives its product.
    return static_cast<IPageHandler*>(m_pCurrentProduct->GetInterface(u"html"));
}

void CProductApp::ShowProduct(CProductView* view, std::u16string_view name) {
    // Products are loaded again on each call, before the name is looked up.
    m_ProductMngr.LoadProducts(program_folder16_.c_str());
    // A name that could climb out of the installation never reaches a path.
    const bool usable = is_safe_product_name(name);
    if (usable) {
        const std::u16string key(name);
        // A name with no product leaves m_pCurrentProduct as it was, so the previous product is
        // refreshed below.
        if (IKelbrin* product = m_ProductMngr.GetProductPtr(key.c_str())) {
            m_pCurrentProduct = product;
            product->Activate(program_folder16_.c_str());
        }
    }
    // Returns only when no product has ever been selected.
    if (!m_pCurrentProduct) return;
    // A null name becomes empty text, which is_safe_product_name rejects, so no icon path is built
    // from it.
    const std::u16string product_name = m_pCurrentProduct->GetName() ? m_pCurrentProduct->GetName() : u"";
    if (view) {
        view->set_title(product_name);
        // An unsafe name gives an empty path, and set_icon then clears the window icon.
        view->set_icon(is_safe_product_name(product_name)
                           ? resolve_no_case(program_folder_, {product_name, product_name + u".ico"})
                           : std::filesystem::path());
    }
    if (IPageHandler* handler = page_handler()) {
        handler->Attach(view ? view->handle() : nullptr);
        // The handler is attached even when the name was unusable, but the main page opens only
        // for a usable name, taken as asked and resolved ignoring case.
        if (view && usable)
            view->navigate(resolve_no_case(program_folder_, {u"html", name, u"index.html"}));
    }
}

void CProductApp::OnForwardedCommandLine(CProductView* view, std::u16string_view text) {
    const ForwardedRequest request = parse_forwarded(text);
    // The product switch comes first, so the whole line is given to the handler of the product
    // just shown.
    if (!request.name.empty()) ShowProduct(view, request.name);
    if (request.to_page_handler) {
        if (IPageHandler* handler = page_handler()) {
            const std::u16string line(text);
            handler->OnForwardedCommandLine(line.c_str());
        }
    }
}

}  // namespace host
