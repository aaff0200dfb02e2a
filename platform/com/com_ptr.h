#pragma once
// com::com_ptr<T>: owns one reference on an interface pointer.
#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

namespace com {

template <class T>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(std::nullptr_t) {}
    // Takes a new reference.
    com_ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    com_ptr(const com_ptr& other) : com_ptr(other.p_) {}
    com_ptr(com_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    com_ptr(const com_ptr<U>& other) : com_ptr(static_cast<T*>(other.get())) {}
    ~com_ptr() { reset(); }

    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Adopts a reference the caller already owns.
    static com_ptr adopt(T* owned) {
        com_ptr p;
        p.p_ = owned;
        return p;
    }
    void attach(T* owned) {
        reset();
        p_ = owned;
    }
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Releases the current pointer and gives the slot for an out parameter.
    T** address_of() {
        reset();
        return &p_;
    }
    T** put() { return address_of(); }
    void** put_void() { return reinterpret_cast<void**>(address_of()); }

    template <class U>
    HRESULT query(com_ptr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(U::iid(), out.put_void());
    }
    HRESULT query(REFIID riid, void** out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(riid, out);
    }
    // Null when the interface is not supported.
    template <class U>
    com_ptr<U> as() const {
        com_ptr<U> out;
        query(out);
        return out;
    }
    // Hands a new reference to an out parameter.
    HRESULT copy_to(T** out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    friend bool operator==(const com_ptr& a, const com_ptr& b) { return a.p_ == b.p_; }
    friend bool operator==(const com_ptr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Two pointers name the same object when their IUnknowns are equal.
bool same_object(IUnknown* a, IUnknown* b);

}  // namespace com
