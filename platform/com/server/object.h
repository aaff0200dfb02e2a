#pragma once
// The base of a server's COM classes: reference count, QueryInterface from an
// interface table, aggregation, and the module lock.
//
//   class CThing : public com::server::object<CThing, IThing, IOther> { ... };
//
// The default table answers IUnknown (the first interface's), every listed interface,
// IDispatch through the first listed interface derived from it, and IProvideClassInfo
// through a listed IProvideClassInfo2. A class changes the table by declaring its own
// `static interface_table_type interface_table()` (start from default_interface_table()
// and add() rows). Further hooks a class may declare (found by name, not virtual):
//   HRESULT final_construct();              after construction; failure destroys it
//   void final_release();                   when the last reference goes, before delete
//   HRESULT query_unlisted(REFIID, void**); IIDs not in the table (e.g. forwarding to
//                                           an aggregated inner object)
//   static constexpr bool locks_module;     live objects keep the module loaded (true)
//   static constexpr bool aggregatable;     may be created inside an outer object (true)
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace com::server {

// The lock count of the binary (module or program) this code is linked into: live
// objects plus LockServer calls. DllCanUnloadNow answers from it.
void lock_module();
void unlock_module();
LONG module_lock_count();
// Called when the binary is found idle (DllCanUnloadNow, lock count zero) and may be
// unloaded next: lets go of what it keeps for its own life (type information).
void set_module_idle_hook(void (*hook)());
void run_module_idle_hook();

template <class Derived>
struct interface_entry {
    IID iid;
    // The interface pointer inside `self` (not AddRef'd).
    void* (*cast)(Derived* self);
};

template <class Derived>
struct interface_table_type {
    static constexpr std::size_t capacity = 32;
    std::array<interface_entry<Derived>, capacity> entries{};
    std::size_t size = 0;

    constexpr void add(const IID& iid, void* (*cast)(Derived*)) {
        if (size == capacity) throw std::length_error("interface table full");
        entries[size++] = {iid, cast};
    }
    constexpr const interface_entry<Derived>* begin() const { return entries.data(); }
    constexpr const interface_entry<Derived>* end() const { return entries.data() + size; }
};

namespace detail {

template <class Derived, class I>
void* cast_to(Derived* self) {
    return static_cast<I*>(self);
}

template <class Derived, class I, class Base>
void* cast_through(Derived* self) {
    return static_cast<Base*>(static_cast<I*>(self));
}

template <class Base, class First, class... Rest>
struct first_derived_from {
    using type = std::conditional_t<std::is_base_of_v<Base, First>, First,
                                    typename first_derived_from<Base, Rest...>::type>;
};
template <class Base, class Last>
struct first_derived_from<Base, Last> {
    using type = std::conditional_t<std::is_base_of_v<Base, Last>, Last, void>;
};

template <class I, class... List>
constexpr bool listed = (std::is_same_v<I, List> || ...);

}  // namespace detail

template <class Derived, class... Interfaces>
class object : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");

public:
    using primary_interface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    using table_type = interface_table_type<Derived>;

    static constexpr bool locks_module = true;
    static constexpr bool aggregatable = true;

    object() {
        if (Derived::locks_module) lock_module();
    }
    virtual ~object() = default;

    // The module lock goes with the memory, once every destructor of the object (its
    // bases' included) has run: the module may be unloaded from then on.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* memory) noexcept {
        ::operator delete(memory);
        if (Derived::locks_module) unlock_module();
    }
    object(const object&) = delete;
    object& operator=(const object&) = delete;

    // The delegating IUnknown: an aggregated object answers with its outer object's
    // identity and count.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (outer_) return outer_->QueryInterface(riid, out);
        return internal_query_interface(riid, out);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : internal_add_ref(); }
    ULONG Release() override { return outer_ ? outer_->Release() : internal_release(); }

    // The object's own QueryInterface, reference count and identity.
    HRESULT internal_query_interface(REFIID riid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        Derived* self = static_cast<Derived*>(this);
        if (riid == IID_IUnknown) {
            *out = own_identity();
        } else {
            for (const auto& entry : Derived::interface_table()) {
                if (entry.iid == riid) {
                    *out = entry.cast(self);
                    break;
                }
            }
            if (!*out) return self->query_unlisted(riid, out);
        }
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG internal_add_ref() { return ++references_; }
    ULONG internal_release() {
        const ULONG left = --references_;
        if (left == 0) {
            // Guards against a release from final_release destroying the object twice.
            references_ = 1;
            static_cast<Derived*>(this)->final_release();
            delete this;
        }
        return left;
    }

    // The unknown that controls this object: the outer one when aggregated.
    IUnknown* controlling_unknown() { return outer_ ? outer_ : own_identity(); }
    // The non-delegating unknown an outer object holds: it answers IUnknown with itself
    // and everything else from this object's table.
    IUnknown* inner_unknown() { return &inner_; }
    bool is_aggregated() const { return outer_ != nullptr; }
    // Called by the creator before final_construct.
    void set_outer(IUnknown* outer) { outer_ = outer; }

    // Default hooks.
    HRESULT final_construct() { return S_OK; }
    void final_release() {}
    HRESULT query_unlisted(REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }

    static constexpr table_type default_interface_table() {
        static_assert(sizeof...(Interfaces) + 2 <= table_type::capacity, "interface table too small");
        table_type table;
        (table.add(Interfaces::iid(), &detail::cast_to<Derived, Interfaces>), ...);
        using dual = typename detail::first_derived_from<IDispatch, Interfaces...>::type;
        if constexpr (!std::is_void_v<dual> && !detail::listed<IDispatch, Interfaces...>)
            table.add(IID_IDispatch, &detail::cast_through<Derived, dual, IDispatch>);
        using class_info = typename detail::first_derived_from<IProvideClassInfo, Interfaces...>::type;
        if constexpr (!std::is_void_v<class_info> && !detail::listed<IProvideClassInfo, Interfaces...>)
            table.add(IID_IProvideClassInfo,
                      &detail::cast_through<Derived, class_info, IProvideClassInfo>);
        return table;
    }
    static constexpr table_type interface_table() { return default_interface_table(); }

private:
    IUnknown* own_identity() {
        return static_cast<IUnknown*>(static_cast<primary_interface*>(static_cast<Derived*>(this)));
    }

    struct inner_unknown_type final : IUnknown {
        explicit inner_unknown_type(object* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** out) override {
            if (!out) return E_POINTER;
            if (riid == IID_IUnknown) {
                *out = this;
                AddRef();
                return S_OK;
            }
            return owner_->internal_query_interface(riid, out);
        }
        ULONG AddRef() override { return owner_->internal_add_ref(); }
        ULONG Release() override { return owner_->internal_release(); }

    private:
        object* owner_;
    };

    inner_unknown_type inner_{this};
    IUnknown* outer_ = nullptr;
    std::atomic<ULONG> references_{0};
};

// Creates an object of class T, standalone or inside `outer`, and hands out `riid`.
// Aggregation takes IID_IUnknown only (it gives the inner, non-delegating unknown);
// anything else, or a class that is not aggregatable, is CLASS_E_NOAGGREGATION.
template <class T>
HRESULT create_object(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && (!T::aggregatable || riid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    T* created = nullptr;
    try {
        created = new T();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    created->set_outer(outer);
    created->internal_add_ref();  // keeps it alive through final_construct
    HRESULT hr = S_OK;
    try {
        hr = created->final_construct();
    } catch (...) {
        created->internal_release();
        throw;
    }
    if (SUCCEEDED(hr)) {
        hr = outer ? created->inner_unknown()->QueryInterface(riid, out)
                   : created->internal_query_interface(riid, out);
    }
    created->internal_release();
    return hr;
}

// The same for code inside the module that wants a typed pointer.
template <class T, class I>
HRESULT create_object(com_ptr<I>& out) {
    return create_object<T>(nullptr, I::iid(), out.put_void());
}

}  // namespace com::server
