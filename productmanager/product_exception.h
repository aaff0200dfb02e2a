#pragma once
// The exception for errors that belong to a product. Its message is looked up in the
// product's "Language" configuration (section "application", key: the error
// identifier) and formatted with the further arguments, texts or numbers; when no
// message is found it reads "Unknown error format. Error ID:<id>, description: [<first
// further argument>]". Messages longer than the buffer are cut, never split inside a
// character.
#include <array>
#include <cstddef>

#include "platform/text/text.h"
#include "productmanager/kelbrin_export.h"

class KELBRIN_API CProductException {
public:
    static constexpr std::size_t kMessageUnits = 512;
    static constexpr std::size_t kProductUnits = 260;

    // The message "[text]"; no product.
    explicit CProductException(const char16_t* text);
    // Looks the message up through the configuration service; a transport failure of
    // the service reaches the caller as platform::rpc::rpc_error.
    template <typename... Args>
    CProductException(const char16_t* product, const char16_t* id, const Args&... args)
        : m_szMessage{}, m_szProduct{} {
        const std::array<platform::text::format_arg, sizeof...(Args)> further{platform::text::format_arg(args)...};
        build(product, id, further.data(), further.size());
    }
    CProductException(const CProductException& other);
    void operator=(const CProductException& other);
    ~CProductException();

    const char16_t* get_error_message() const { return m_szMessage; }
    // Accepted and ignored.
    void save(const char16_t* text);

private:
    void build(const char16_t* product, const char16_t* id, const platform::text::format_arg* further,
               std::size_t count);

    char16_t m_szMessage[kMessageUnits];
    char16_t m_szProduct[kProductUnits];
};
