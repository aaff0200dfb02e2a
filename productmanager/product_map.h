#pragma once
// The product map shared by copies of one manager, keyed by name with case ignored.
#include <atomic>
#include <map>
#include <string>

#include "platform/text/text.h"
#include "productmanager/IKelbrin.h"

struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return platform::text::compare_no_case(a, b) < 0;
    }
};

class ProductMap {
public:
    std::map<std::u16string, IKelbrin*, NameLess> products;
    std::atomic<int> owners{1};
};
