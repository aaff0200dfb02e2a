/*
 * Holds an immutable copy of items and serves it through an IEnum-style object that keeps only a
 * position into it. The snapshot takes a reference per item through Traits::copy when built and
 * drops them through Traits::clear when destroyed. Enumerators share one snapshot through a
 * shared_ptr, so Clone copies only the position and the items live until the last enumerator
 * sharing them goes. Next gives each handed-out item a fresh reference, which the caller releases.
 */
#pragma once
// An enumerator (IEnumXxx: Next, Skip, Reset, Clone) over a snapshot of items taken
// when it was made. Traits give `static void copy(Item& to, const Item& from)` (takes a
// reference for the receiver) and `static void clear(Item&)` (drops it).
#include <memory>
#include <vector>

#include "platform/com/server/object.h"

namespace com::server {

template <class Item, class Traits>
class snapshot {
public:
    explicit snapshot(const std::vector<Item>& items) {
        items_.reserve(items.size());
        for (const Item& item : items) {
            Item copy{};
            Traits::copy(copy, item);
            // push_back copies the Item value; the reference taken by Traits::copy now belongs to
            // the vector entry and is dropped in the destructor.
            items_.push_back(copy);
        }
    }
    ~snapshot() {
        for (Item& item : items_) Traits::clear(item);
    }
    snapshot(const snapshot&) = delete;
    snapshot& operator=(const snapshot&) = delete;
    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
};

template <class IEnum, class Item, class Traits>
class snapshot_enumerator final
    : public object<snapshot_enumerator<IEnum, Item, Traits>, IEnum> {
public:
    using items_type = std::shared_ptr<const snapshot<Item, Traits>>;

    static constexpr bool aggregatable = false;

    // Does not check `out`; the public overload and Clone check it before calling.
    static HRESULT create(items_type items, std::size_t position, IEnum** out) {
        com_ptr<IEnum> made;
        // Made empty and then filled; the reference in `made` goes to *out only after both fields
        // are set.
        HRESULT hr = create_object<snapshot_enumerator, IEnum>(made);
        if (FAILED(hr)) return hr;
        auto* self = static_cast<snapshot_enumerator*>(made.get());
        self->items_ = std::move(items);
        self->position_ = position;
        *out = made.detach();
        return S_OK;
    }
    static HRESULT create(const std::vector<Item>& items, IEnum** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            // Copying the items can throw bad_alloc; it becomes E_OUTOFMEMORY instead of leaving
            // the method.
            return create(std::make_shared<const snapshot<Item, Traits>>(items), 0, out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // S_OK when `count` items were handed out, S_FALSE when fewer were left.
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        // `fetched` may be null only when one item is asked for, since then the result code alone
        // says whether it came.
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        const auto& items = items_->items();
        ULONG given = 0;
        while (given < count && position_ < items.size()) {
            // Each handed-out item gets its own reference through Traits::copy; the snapshot keeps
            // its own.
            Traits::copy(out[given], items[position_]);
            ++given;
            ++position_;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t size = items_->items().size();
        // position_ never exceeds size, so this cannot wrap. With size 5 and position 3, left is
        // 2: Skip(3) moves to 5 and returns S_FALSE, Skip(2) moves to 5 with S_OK.
        const std::size_t left = size - position_;
        position_ = count > left ? size : position_ + count;
        return count > left ? S_FALSE : S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        // The clone shares items_ and starts at the current position; afterwards the two move
        // independently.
        return create(items_, position_, copy);
    }

private:
    items_type items_;
    std::size_t position_ = 0;
};

// Traits for interface pointers and for CONNECTDATA.
template <class I>
struct interface_item_traits {
    // The receiving pointer gets a reference of its own; a null item is copied as null.
    static void copy(I*& to, I* const& from) {
        to = from;
        if (to) to->AddRef();
    }
    static void clear(I*& item) {
        if (item) item->Release();
        item = nullptr;
    }
};

// Only pUnk is counted; the cookie is copied as a plain value.
struct connectdata_traits {
    static void copy(CONNECTDATA& to, const CONNECTDATA& from) {
        to = from;
        if (to.pUnk) to.pUnk->AddRef();
    }
    static void clear(CONNECTDATA& item) {
        if (item.pUnk) item.pUnk->Release();
        item.pUnk = nullptr;
    }
};

}  // namespace com::server
