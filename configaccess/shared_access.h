#pragma once
// Shared configuration values and files, kept per product by the configuration
// service of the installation. Every function makes one call to the service; a
// transport failure reaches the caller as platform::rpc::rpc_error (a
// std::runtime_error). Results are the service's: non-zero when a value or file was
// found or written, zero when not.
#include <cstdint>

#define SARVEX_API __attribute__((visibility("default")))

namespace SharedAccess {

// The value as text in `value`, or null when the service returned none; release it
// with FreeMemory.
SARVEX_API std::int32_t GetProductValue(const char16_t* product, const char16_t* config,
                                        const char16_t* section, const char16_t* key,
                                        char16_t** value);
// The value read as a decimal number (as the C library reads one, kept within 32
// bits); `value` stays as it is when the service returned no text.
SARVEX_API std::int32_t GetProductValue(const char16_t* product, const char16_t* config,
                                        const char16_t* section, const char16_t* key,
                                        std::int32_t& value);
SARVEX_API std::int32_t SetProductValue(const char16_t* product, const char16_t* config,
                                        const char16_t* section, const char16_t* key,
                                        const char16_t* value);
// Stores the number as decimal text ("-5").
SARVEX_API std::int32_t SetProductValue(const char16_t* product, const char16_t* config,
                                        const char16_t* section, const char16_t* key,
                                        const std::int32_t& value);
// Where the service keeps a product's file; release `path` with FreeMemory.
SARVEX_API std::int32_t GetFilePath(const char16_t* product, const char16_t* file,
                                    char16_t** path);
// A product's file; `size` is the length of what came back, release `data` with
// FreeMemory.
SARVEX_API std::int32_t ReadProductFileInternal(const char16_t* product, const char16_t* file,
                                                std::int32_t& size, unsigned char** data);
// Writes `size` bytes; a negative size, or no data for a size above 0, makes no call
// and returns 0.
SARVEX_API std::int32_t WriteProductFile(const char16_t* product, const char16_t* file,
                                         std::int32_t size, const unsigned char* data);
// Has the service read its defaults again; `product` only selects the service.
SARVEX_API void ReloadConfiguration(const char16_t* product);
SARVEX_API void FreeMemory(void* memory);

}  // namespace SharedAccess
