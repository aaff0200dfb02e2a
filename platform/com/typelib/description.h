#pragma once
// The declarative description of a type library: the one source from which the
// library's ITypeLib/ITypeInfo, IDispatch (GetIDsOfNames, Invoke), IRecordInfo,
// IProvideClassInfo and registration are derived.
//
// Members are bound to the C++ interface's member functions; the parameter types are
// read from the C++ signature, so a description only adds names, DISPIDs, directions
// and help strings (and says `long` where the C++ type is a 32-bit int; see below).
// Invoke calls the virtual function itself: no per-method dispatch code exists.
//
// Example (a module exports its library as `QuorvexTypeLib`, see the end of this file):
//
//   struct Point { BSTR Label; LONG X; };
//   struct IShapes : IDispatch {                     // dual interface
//       virtual HRESULT Add(BSTR name, int sides) = 0;
//       virtual HRESULT get_Count(LONG* count) = 0;
//       virtual HRESULT get_Origin(Point* origin) = 0;
//       virtual HRESULT get_Child(IShapes** child) = 0;
//       virtual HRESULT put_Title(BSTR title) = 0;
//   };
//
//   const com::typelib_description& shapes_library() {
//       static const com::typelib_description library{
//           u"Shapes", LIBID_Shapes, 1, 0, 0x409, u"Shapes 1.0 Type Library",
//           {
//               com::record<Point>(GUID_Point, u"Point", {
//                   com::field(u"Label", &Point::Label),
//                   com::field(u"X", &Point::X, com::long_),
//               }),
//               com::dual_interface<IShapes>(IID_IShapes, u"IShapes", u"IShapes Interface", {
//                   com::method(1, u"Add", &IShapes::Add,
//                               {com::in(u"name"), com::in(u"sides")}, u"method Add"),
//                   com::propget(2, u"Count", &IShapes::get_Count,
//                                {com::retval(u"count", com::long_)}, u"property Count"),
//                   com::propget(3, u"Origin", &IShapes::get_Origin,
//                                {com::retval(u"origin")}, u"property Origin"),
//                   com::propget(4, u"Child", &IShapes::get_Child,
//                                {com::retval(u"child")}, u"property Child"),
//                   com::propput(5, u"Title", &IShapes::put_Title, {com::in()},
//                                u"property Title"),
//               }),
//               com::dispinterface(IID_IShapesEvents, u"_IShapesEvents",
//                                  u"_IShapesEvents Interface"),
//               com::coclass(CLSID_Shapes, u"Shapes", u"Shapes Class",
//                            com::creatable | com::aggregatable,
//                            {com::implements(u"IShapes", com::default_interface),
//                             com::source(u"_IShapesEvents", com::default_interface)}),
//           }};
//       return library;
//   }
//
// Types read from C++: BSTR, int (`int`; say com::long_ for `long`), 64-bit integers
// (int64, uint64), double, VARIANT, IDispatch/IUnknown and described interfaces by
// pointer, described records (by pointer for out and in parameters), each with its
// pointer level. Records and interfaces used as parameter types must be described in
// the same library; the library's validation names what does not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/typelib/typeinfo.h"

namespace com {

// ---- Types --------------------------------------------------------------------------

// Identity of a described C++ type (record or interface) inside one module.
template <class T>
struct type_key {
    static constexpr char id = 0;
};
template <class T>
constexpr const void* key_of() {
    return &type_key<std::remove_cv_t<T>>::id;
}

// The automation type of a parameter or a field: a base type and the number of '*'s
// of its C++ declaration. VT_USERDEFINED names a described record or interface.
struct type_spec {
    VARTYPE vt = VT_EMPTY;
    const void* user_type = nullptr;
    std::uint8_t indirections = 0;
};

// Says which automation type a C++ type stands for where C++ cannot tell: `long`
// (VT_I4) for a 32-bit int, whose default is `int` (VT_INT).
inline constexpr VARTYPE long_ = VT_I4;
inline constexpr VARTYPE int_ = VT_INT;

namespace detail {

template <class T>
inline constexpr bool is_interface_v = std::is_class_v<T>&& std::is_base_of_v<IUnknown, T>;

template <class T>
inline constexpr bool is_record_v =
    std::is_class_v<T> && !std::is_base_of_v<IUnknown, T> && !std::is_same_v<T, VARIANT>;

template <class T>
constexpr type_spec deduce_type() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, BSTR> || std::is_same_v<U, const OLECHAR*>) {
        return {VT_BSTR, nullptr, 0};
    } else if constexpr (std::is_pointer_v<U>) {
        type_spec t = deduce_type<std::remove_pointer_t<U>>();
        ++t.indirections;
        return t;
    } else if constexpr (std::is_same_v<U, int>) {
        return {VT_INT, nullptr, 0};
    } else if constexpr (std::is_same_v<U, unsigned int>) {
        return {VT_UI4, nullptr, 0};
    } else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) {
        static_assert(sizeof(U) == 8, "C++ long is 64 bits on this platform");
        return {VT_I8, nullptr, 0};
    } else if constexpr (std::is_same_v<U, unsigned long> ||
                         std::is_same_v<U, unsigned long long>) {
        return {VT_UI8, nullptr, 0};
    } else if constexpr (std::is_same_v<U, short>) {
        return {VT_I2, nullptr, 0};
    } else if constexpr (std::is_same_v<U, double>) {
        return {VT_R8, nullptr, 0};
    } else if constexpr (std::is_same_v<U, VARIANT>) {
        return {VT_VARIANT, nullptr, 0};
    } else if constexpr (std::is_same_v<U, IDispatch>) {
        return {VT_DISPATCH, nullptr, 0};
    } else if constexpr (std::is_same_v<U, IUnknown>) {
        return {VT_UNKNOWN, nullptr, 0};
    } else if constexpr (is_interface_v<U> || is_record_v<U>) {
        return {VT_USERDEFINED, key_of<U>(), 0};
    } else {
        static_assert(sizeof(U) == 0, "type has no automation counterpart");
        return {};
    }
}

}  // namespace detail

// ---- Parameters ---------------------------------------------------------------------

// How a description declares one parameter: its name (none for a put's value), its
// direction (PARAMFLAG_*) and, where needed, the automation type the C++ type stands for.
struct param_spec {
    const char16_t* name = nullptr;
    USHORT flags = PARAMFLAG_FIN;
    VARTYPE as = VT_EMPTY;
};
constexpr param_spec in(const char16_t* name = nullptr, VARTYPE as = VT_EMPTY) {
    return {name, PARAMFLAG_FIN, as};
}
constexpr param_spec out(const char16_t* name, VARTYPE as = VT_EMPTY) {
    return {name, PARAMFLAG_FOUT, as};
}
constexpr param_spec in_out(const char16_t* name, VARTYPE as = VT_EMPTY) {
    return {name, PARAMFLAG_FIN | PARAMFLAG_FOUT, as};
}
constexpr param_spec retval(const char16_t* name, VARTYPE as = VT_EMPTY) {
    return {name, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, as};
}

struct param_description {
    const char16_t* name = nullptr;
    USHORT flags = PARAMFLAG_FIN;
    type_spec type;
};

// ---- Calling a member -----------------------------------------------------------------

// One argument while Invoke calls a member: the value the C++ parameter takes (or, for
// an out parameter, the place it writes to). Records live in a buffer `record` points to.
struct arg_slot {
    union {
        BSTR bstr;
        std::int16_t i16;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        std::uint64_t u64;
        double r8;
        IUnknown* unk;
        VARIANT var;
    };
    void* record = nullptr;

    arg_slot() : var{} {}
};

namespace detail {

template <class V>
V load(const arg_slot& s) {
    if constexpr (std::is_same_v<V, BSTR>)
        return s.bstr;
    else if constexpr (std::is_same_v<V, const OLECHAR*>)
        return s.bstr;
    else if constexpr (std::is_same_v<V, short>)
        return s.i16;
    else if constexpr (std::is_same_v<V, int>)
        return s.i32;
    else if constexpr (std::is_same_v<V, unsigned int>)
        return s.u32;
    else if constexpr (std::is_signed_v<V> && std::is_integral_v<V>)
        return static_cast<V>(s.i64);
    else if constexpr (std::is_integral_v<V>)
        return static_cast<V>(s.u64);
    else if constexpr (std::is_same_v<V, double>)
        return s.r8;
    else if constexpr (std::is_same_v<V, VARIANT>)
        return s.var;
    else if constexpr (std::is_pointer_v<V> && is_interface_v<std::remove_pointer_t<V>>)
        return static_cast<V>(s.unk);
    else
        static_assert(sizeof(V) == 0, "no slot for this type");
}

template <class V>
void store(arg_slot& s, const V& v) {
    if constexpr (std::is_same_v<V, BSTR>)
        s.bstr = v;
    else if constexpr (std::is_same_v<V, short>)
        s.i16 = v;
    else if constexpr (std::is_same_v<V, int>)
        s.i32 = v;
    else if constexpr (std::is_same_v<V, unsigned int>)
        s.u32 = v;
    else if constexpr (std::is_signed_v<V> && std::is_integral_v<V>)
        s.i64 = v;
    else if constexpr (std::is_integral_v<V>)
        s.u64 = v;
    else if constexpr (std::is_same_v<V, double>)
        s.r8 = v;
    else if constexpr (std::is_same_v<V, VARIANT>)
        s.var = v;
    else if constexpr (std::is_pointer_v<V> && is_interface_v<std::remove_pointer_t<V>>)
        s.unk = v;
    else
        static_assert(sizeof(V) == 0, "no slot for this type");
}

// Turns a slot into the C++ argument and, for out parameters, the value written back.
template <class T>
class arg_adapter {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot) {}
    T get() { return load<T>(slot_); }
    void finish() {}

  private:
    arg_slot& slot_;
};

template <class P>
class arg_adapter<P*> {
    using V = std::remove_cv_t<P>;

  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot) {
        if constexpr (!is_record_v<V>) value_ = load<V>(slot);
    }
    P* get() {
        if constexpr (is_record_v<V>)
            return static_cast<P*>(slot_.record);
        else
            return &value_;
    }
    void finish() {
        if constexpr (!is_record_v<V> && !std::is_const_v<P>) store<V>(slot_, value_);
    }

  private:
    arg_slot& slot_;
    std::conditional_t<is_record_v<V>, char, V> value_{};
};

// BSTR is a pointer type but a value here.
template <>
class arg_adapter<BSTR> {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot) {}
    BSTR get() { return slot_.bstr; }
    void finish() {}

  private:
    arg_slot& slot_;
};

template <>
class arg_adapter<const OLECHAR*> {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot) {}
    const OLECHAR* get() { return slot_.bstr; }
    void finish() {}

  private:
    arg_slot& slot_;
};

// A record passed by pointer to pointer (an array the callee fills or hands out).
template <class R>
requires is_record_v<R>
class arg_adapter<R**> {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot), value_(static_cast<R*>(slot.record)) {}
    R** get() { return &value_; }
    void finish() { slot_.record = value_; }

  private:
    arg_slot& slot_;
    R* value_;
};

// Interface pointers: in as the pointer, out through a pointer to one.
template <class I>
requires is_interface_v<I>
class arg_adapter<I*> {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot) {}
    I* get() { return static_cast<I*>(slot_.unk); }
    void finish() {}

  private:
    arg_slot& slot_;
};

template <class I>
requires is_interface_v<I>
class arg_adapter<I**> {
  public:
    explicit arg_adapter(arg_slot& slot) : slot_(slot), value_(static_cast<I*>(slot.unk)) {}
    I** get() { return &value_; }
    void finish() { slot_.unk = value_; }

  private:
    arg_slot& slot_;
    I* value_;
};

template <class I, class... A, std::size_t... N>
HRESULT call_member(HRESULT (I::*fn)(A...), void* instance, arg_slot* args,
                    std::index_sequence<N...>) {
    std::tuple<arg_adapter<A>...> adapters{arg_adapter<A>(args[N])...};
    const HRESULT hr = (static_cast<I*>(instance)->*fn)(std::get<N>(adapters).get()...);
    (std::get<N>(adapters).finish(), ...);
    return hr;
}

}  // namespace detail

// ---- Members --------------------------------------------------------------------------

// The kinds of members, with the INVOKEKIND numbers.
enum class member_kind : int { method = 1, propget = 2, propput = 4 };

struct member_description {
    DISPID dispid = DISPID_UNKNOWN;
    member_kind kind = member_kind::method;
    const char16_t* name = nullptr;
    const char16_t* help = nullptr;
    std::vector<param_description> params;
    // Calls the member on `instance` (a pointer to the interface's C++ class) with one
    // slot per parameter; null for the members of a dispinterface.
    HRESULT (*call)(const member_description& self, void* instance, arg_slot* args) = nullptr;
    // What does not fit between the declared parameters and the C++ signature.
    std::string problem;
    // The C++ member function, kept as bytes for `call`.
    alignas(std::max_align_t) unsigned char target[2 * sizeof(void*)] = {};
};

namespace detail {

template <class I, class... A>
member_description make_member(DISPID dispid, member_kind kind, const char16_t* name,
                               HRESULT (I::*fn)(A...), std::initializer_list<param_spec> params,
                               const char16_t* help) {
    using function = HRESULT (I::*)(A...);
    static_assert(sizeof(function) <= sizeof(member_description::target));
    static_assert(std::is_base_of_v<IDispatch, I>, "members belong to dual interfaces");

    member_description m;
    m.dispid = dispid;
    m.kind = kind;
    m.name = name;
    m.help = help;
    const type_spec types[] = {type_spec{}, deduce_type<A>()...};
    if (params.size() != sizeof...(A)) {
        m.problem = "the member declares " + std::to_string(params.size()) +
                    " parameters, its C++ function has " + std::to_string(sizeof...(A));
    } else {
        std::size_t i = 1;
        for (const param_spec& p : params) {
            type_spec t = types[i++];
            if (p.as != VT_EMPTY) {
                if ((t.vt == VT_INT || t.vt == VT_I4) && (p.as == VT_INT || p.as == VT_I4))
                    t.vt = p.as;
                else
                    m.problem = "a parameter's declared type does not fit its C++ type";
            }
            m.params.push_back({p.name, p.flags, t});
        }
    }
    std::memcpy(m.target, &fn, sizeof fn);
    m.call = [](const member_description& self, void* instance, arg_slot* args) {
        function f;
        std::memcpy(&f, self.target, sizeof f);
        return call_member(f, instance, args, std::index_sequence_for<A...>{});
    };
    return m;
}

}  // namespace detail

template <class I, class... A>
member_description method(DISPID dispid, const char16_t* name, HRESULT (I::*fn)(A...),
                          std::initializer_list<param_spec> params, const char16_t* help) {
    return detail::make_member(dispid, member_kind::method, name, fn, params, help);
}
template <class I, class... A>
member_description propget(DISPID dispid, const char16_t* name, HRESULT (I::*fn)(A...),
                           std::initializer_list<param_spec> params, const char16_t* help) {
    return detail::make_member(dispid, member_kind::propget, name, fn, params, help);
}
template <class I, class... A>
member_description propput(DISPID dispid, const char16_t* name, HRESULT (I::*fn)(A...),
                           std::initializer_list<param_spec> params, const char16_t* help) {
    return detail::make_member(dispid, member_kind::propput, name, fn, params, help);
}

// ---- Records ------------------------------------------------------------------------

struct field_description {
    const char16_t* name = nullptr;
    type_spec type;
    std::size_t offset = 0;
};

template <class R, class F>
field_description field(const char16_t* name, F R::*member, VARTYPE as = VT_EMPTY) {
    static_assert(std::is_standard_layout_v<R> && std::is_trivially_copyable_v<R>,
                  "records are plain structures");
    const R sample{};
    field_description f;
    f.name = name;
    f.type = detail::deduce_type<F>();
    if (as != VT_EMPTY && (f.type.vt == VT_INT || f.type.vt == VT_I4)) f.type.vt = as;
    f.offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(sample.*member)) -
                                        reinterpret_cast<const char*>(&sample));
    return f;
}

// ---- Types of a library -----------------------------------------------------------------

// Type flags of a class.
inline constexpr WORD creatable = TYPEFLAG_FCANCREATE;
inline constexpr WORD aggregatable = TYPEFLAG_FAGGREGATABLE;

// Interface marks of a class, with the IMPLTYPEFLAG numbers.
inline constexpr int default_interface = IMPLTYPEFLAG_FDEFAULT;

struct implemented_interface {
    const char16_t* name = nullptr;  // a dual interface or dispinterface of the library
    int flags = 0;                   // IMPLTYPEFLAG_*
};
constexpr implemented_interface implements(const char16_t* name, int flags = 0) {
    return {name, flags};
}
// An outgoing (event) interface of a class.
constexpr implemented_interface source(const char16_t* name, int flags = 0) {
    return {name, flags | IMPLTYPEFLAG_FSOURCE};
}

struct type_description {
    TYPEKIND kind = TKIND_RECORD;  // TKIND_RECORD, TKIND_DISPATCH or TKIND_COCLASS
    GUID guid{};
    const char16_t* name = nullptr;
    const char16_t* help = nullptr;
    WORD flags = 0;  // TYPEFLAG_*
    const void* cpp_type = nullptr;

    std::vector<member_description> members;        // interfaces, in virtual-table order
    std::vector<field_description> fields;          // records, in order
    std::size_t size = 0;                           // records
    std::size_t alignment = 0;                      // records
    std::vector<implemented_interface> interfaces;  // classes
};

// A dual interface: its C++ class derives from IDispatch, its members follow the seven
// of IDispatch in the virtual table.
template <class I>
type_description dual_interface(const GUID& iid, const char16_t* name, const char16_t* help,
                                std::vector<member_description> members) {
    static_assert(std::is_base_of_v<IDispatch, I>, "dual interfaces derive from IDispatch");
    type_description t;
    t.kind = TKIND_DISPATCH;
    t.guid = iid;
    t.name = name;
    t.help = help;
    t.flags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    t.cpp_type = key_of<I>();
    t.members = std::move(members);
    return t;
}

// A dispinterface: reached only through IDispatch (here: event interfaces without members).
inline type_description dispinterface(const GUID& iid, const char16_t* name, const char16_t* help) {
    type_description t;
    t.kind = TKIND_DISPATCH;
    t.guid = iid;
    t.name = name;
    t.help = help;
    t.flags = TYPEFLAG_FDISPATCHABLE;
    return t;
}

template <class R>
type_description record(const GUID& guid, const char16_t* name,
                        std::vector<field_description> fields, const char16_t* help = nullptr) {
    static_assert(detail::is_record_v<R>);
    type_description t;
    t.kind = TKIND_RECORD;
    t.guid = guid;
    t.name = name;
    t.help = help;
    t.cpp_type = key_of<R>();
    t.fields = std::move(fields);
    t.size = sizeof(R);
    t.alignment = alignof(R);
    return t;
}

inline type_description coclass(const GUID& clsid, const char16_t* name, const char16_t* help,
                                WORD flags, std::vector<implemented_interface> interfaces) {
    type_description t;
    t.kind = TKIND_COCLASS;
    t.guid = clsid;
    t.name = name;
    t.help = help;
    t.flags = flags;
    t.interfaces = std::move(interfaces);
    return t;
}

struct typelib_description {
    const char16_t* name = nullptr;
    GUID libid{};
    WORD major = 1;
    WORD minor = 0;
    LCID lcid = 0;
    const char16_t* help = nullptr;
    std::vector<type_description> types;
};

// Everything that does not fit in a description ("IAgent.Foo: ..."), empty when sound:
// members whose declaration does not match their C++ function, parameter types naming
// no described type, duplicate DISPIDs of one kind, classes naming unknown interfaces.
std::vector<std::string> validate(const typelib_description& library);

// ---- The module's export ------------------------------------------------------------------

// A module embeds its type library by exporting, with C linkage,
//   const com::typelib_description* QuorvexTypeLib(int index)
// which gives the library for index 1 and null for any other index.
using typelib_export = const typelib_description* (*)(int index);
inline constexpr const char* typelib_export_name = "QuorvexTypeLib";

}  // namespace com
