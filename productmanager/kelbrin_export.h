#pragma once
// Marks what libIKelbrin.so exports; everything else stays inside the library.
#define KELBRIN_API __attribute__((visibility("default")))
