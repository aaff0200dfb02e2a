/*
 * Builds the message of a product error into fixed buffers. The text constructor wraps its text in
 * brackets. For an installed product, build looks the identifier up in that product's language
 * settings; otherwise it formats a fallback from the identifier and the first further argument.
 * Copies take both buffers whole.
 */
#include "productmanager/product_exception.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "configaccess/shared_access.h"
#include "productmanager/product_mngr.h"

namespace {

using platform::text::format_arg;

constexpr const char16_t* kFallbackFormat = u"Unknown error format. Error ID:%s, description: [%s]";

struct free_memory {
    void operator()(char16_t* memory) const { SharedAccess::FreeMemory(memory); }
};

}  // namespace

CProductException::CProductException(const char16_t* text) : m_szMessage{}, m_szProduct{} {
    const format_arg argument(text);
    platform::text::format_typed_to(m_szMessage, kMessageUnits, u"[%s]", &argument, 1);
}

CProductException::CProductException(const CProductException& other) : m_szMessage{}, m_szProduct{} {
    *this = other;
}

void CProductException::operator=(const CProductException& other) {
    std::copy(std::begin(other.m_szMessage), std::end(other.m_szMessage), m_szMessage);
    std::copy(std::begin(other.m_szProduct), std::end(other.m_szProduct), m_szProduct);
}

CProductException::~CProductException() = default;

void CProductException::save(const char16_t*) {}

void CProductException::build(const char16_t* product, const char16_t* id, const format_arg* further,
                              std::size_t count) {
    if (product != nullptr) {
        const format_arg name(product);
        platform::text::format_typed_to(m_szProduct, kProductUnits, u"%s", &name, 1);
    }
    {
        // Its map goes with it; the plug-ins it loaded stay loaded.
        CProductMngr manager;
        manager.LoadProducts(nullptr);
        // The service is asked only for a product the manager found by name, with case ignored, so
        // an unknown product gets the fallback without any remote call.
        if (product != nullptr && manager.GetProductPtr(product) != nullptr) {
            char16_t* value = nullptr;
            const std::int32_t found =
                SharedAccess::GetProductValue(product, u"Language", u"application", id != nullptr ? id : u"", &value);
            // The service's buffer goes back through SharedAccess::FreeMemory on every path out of
            // this block.
            const std::unique_ptr<char16_t, free_memory> text(value);
            // A found value is used even when it is empty, which gives an empty message. Otherwise
            // the stored text is the format and the further arguments fill it.
            if (found != 0) {
                platform::text::format_typed_to(m_szMessage, kMessageUnits, text ? text.get() : u"", further, count);
                return;
            }
        }
    }
    // The identifier and, if the caller gave one, the first further argument.
    const format_arg fallback[] = {format_arg(id != nullptr ? id : u""), count > 0 ? further[0] : format_arg(u"")};
    platform::text::format_typed_to(m_szMessage, kMessageUnits, kFallbackFormat, fallback, 2);
}
