/*
 * Declares the standard COM interfaces as abstract structs, together with their IIDs and the plain
 * structures their calls pass. Each struct's pure virtual functions, in declaration order after
 * its base's, are its binary table layout, so reordering or inserting a function changes what
 * clients call. Objects are reached by asking QueryInterface for T::iid() and kept alive by AddRef
 * and Release. Protected destructors stop them being deleted through an interface pointer.
 * Dispatch calls pass arguments in DISPPARAMS and report failures in EXCEPINFO; connection points
 * pair a sink with the cookie Advise returned.
 */
#pragma once
// The standard interfaces as C++ abstract classes. Their virtual functions are the
// interface's slots in order after those of the base; no virtual destructor, so no
// extra slot. Each interface names its IID as IID_<name> and as the static iid().
#include "platform/com/bstr.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"

// Described by the type library layer (platform/com/typelib/).
struct ITypeInfo;
// Only pointers to these two are used here, so forward declarations are enough.
struct ITypeLib;

// Each is built by the consteval com::guid, so it is a compile-time constant and a typo in a
// literal stops the build.
inline constexpr IID IID_IUnknown = com::guid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = com::guid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IRecordInfo = com::guid("{0000002F-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = com::guid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = com::guid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = com::guid("{00020402-0000-0000-C000-000000000046}");
inline constexpr IID IID_IErrorInfo = com::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = com::guid("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ISupportErrorInfo = com::guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
inline constexpr IID IID_IProvideClassInfo = com::guid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPointContainer =
    com::guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IEnumConnectionPoints =
    com::guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPoint = com::guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IEnumConnections = com::guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IPropertyNotifySink = com::guid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
inline constexpr IID IID_IProvideClassInfo2 = com::guid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");

// QueryInterface, AddRef and Release fill slots 0 to 2 of every interface, and IDispatch adds
// slots 3 to 6. That is why the type library check expects a dispatch interface's first own
// function at slot 7.
struct IUnknown {
    static constexpr const IID& iid() { return IID_IUnknown; }
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual: code outside the hierarchy cannot delete through an interface
    // pointer, and no destructor slot is added to the table.
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    static constexpr const IID& iid() { return IID_IClassFactory; }
    // A non-null outer asks for aggregation; an object that does not support it answers
    // CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// ---- Dispatch --------------------------------------------------------------------

inline constexpr WORD DISPATCH_METHOD = 1;
// The DISPATCH_ values are separate bits, so a caller may combine them, for example
// DISPATCH_METHOD | DISPATCH_PROPERTYGET = 3.
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// Arguments of an Invoke call. rgvarg holds them in reverse order: the last argument
// first. Named arguments come first in rgvarg, their DISPIDs in rgdispidNamedArgs.
struct DISPPARAMS {
    // A call f(1, 2) has cArgs 2, with rgvarg[0] = 2 and rgvarg[1] = 1. With one named argument,
    // cNamedArgs is 1, rgvarg[0] holds its value and rgdispidNamedArgs[0] holds its DISPID.
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When set, the receiver calls it to fill in the remaining fields before reading them.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct IDispatch : IUnknown {
    static constexpr const IID& iid() { return IID_IDispatch; }
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    // names[0] is the member and any further names are its parameters; dispids receives one DISPID
    // per name, in the same order.
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* dispids) = 0;
    // flags takes the DISPATCH_ bits. On DISP_E_EXCEPTION the details go to excep, and arg_error
    // receives the index in rgvarg of a bad argument.
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                           UINT* arg_error) = 0;

protected:
    ~IDispatch() = default;
};

// ---- Error information ---------------------------------------------------------

struct IErrorInfo : IUnknown {
    static constexpr const IID& iid() { return IID_IErrorInfo; }
    // This is the read side of error information. ICreateErrorInfo below is the matching write
    // side, with a setter for each of these five getters.
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
    virtual HRESULT GetHelpContext(DWORD* help_context) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr const IID& iid() { return IID_ICreateErrorInfo; }
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
    virtual HRESULT SetHelpContext(DWORD help_context) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr const IID& iid() { return IID_ISupportErrorInfo; }
    // Returns S_OK when the object supplies error information for calls on riid, and S_FALSE when
    // it does not.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// ---- Connection points ---------------------------------------------------------

struct IConnectionPoint;
struct IEnumConnectionPoints;
struct IEnumConnections;

struct CONNECTDATA {
    // pUnk is the sink and dwCookie is the number Advise returned for it.
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr const IID& iid() { return IID_IConnectionPointContainer; }
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr const IID& iid() { return IID_IConnectionPoint; }
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // Unadvise later takes the cookie written here to end this connection.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr const IID& iid() { return IID_IEnumConnectionPoints; }
    // By the enumerator convention, fetching fewer than count items yields S_FALSE, with fetched
    // holding how many were written.
    virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IEnumConnections : IUnknown {
    static constexpr const IID& iid() { return IID_IEnumConnections; }
    // Each CONNECTDATA handed out holds a reference on its pUnk for the caller.
    virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IPropertyNotifySink : IUnknown {
    static constexpr const IID& iid() { return IID_IPropertyNotifySink; }
    virtual HRESULT OnChanged(DISPID member) = 0;
    // Returning S_FALSE refuses the change the object is about to make.
    virtual HRESULT OnRequestEdit(DISPID member) = 0;

protected:
    ~IPropertyNotifySink() = default;
};

// ---- Class information -----------------------------------------------------------

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
    static constexpr const IID& iid() { return IID_IProvideClassInfo; }
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

protected:
    ~IProvideClassInfo() = default;
};

// Adds GetGUID after GetClassInfo. Passing GUIDKIND_DEFAULT_SOURCE_DISP_IID asks for the IID of
// the object's default outgoing dispatch interface.
struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr const IID& iid() { return IID_IProvideClassInfo2; }
    virtual HRESULT GetGUID(DWORD guid_kind, GUID* guid) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

// ---- Records -------------------------------------------------------------------

// PutField flag: replace the field's value (the only mode this runtime knows).
inline constexpr ULONG INVOKE_PROPERTYPUT = 4;

// A VT_RECORD VARIANT pairs its data with one of these. variant.cpp copies records with
// RecordCreateCopy, frees them with RecordDestroy and holds the description with AddRef and
// Release.
struct IRecordInfo : IUnknown {
    static constexpr const IID& iid() { return IID_IRecordInfo; }
    virtual HRESULT RecordInit(PVOID data) = 0;
    virtual HRESULT RecordClear(PVOID data) = 0;
    virtual HRESULT RecordCopy(PVOID existing, PVOID copy) = 0;
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetSize(ULONG* size) = 0;
    virtual HRESULT GetTypeInfo(ITypeInfo** info) = 0;
    virtual HRESULT GetField(PVOID data, LPCOLESTR name, VARIANT* field) = 0;
    virtual HRESULT GetFieldNoCopy(PVOID data, LPCOLESTR name, VARIANT* field,
                                   PVOID* data_array) = 0;
    virtual HRESULT PutField(ULONG flags, PVOID data, LPCOLESTR name, VARIANT* field) = 0;
    virtual HRESULT PutFieldNoCopy(ULONG flags, PVOID data, LPCOLESTR name, VARIANT* field) = 0;
    virtual HRESULT GetFieldNames(ULONG* count, BSTR* names) = 0;
    // Unlike its neighbours, this returns a BOOL, not an HRESULT.
    virtual BOOL IsMatchingType(IRecordInfo* other) = 0;
    virtual PVOID RecordCreate() = 0;
    virtual HRESULT RecordCreateCopy(PVOID source, PVOID* copy) = 0;
    virtual HRESULT RecordDestroy(PVOID data) = 0;

protected:
    ~IRecordInfo() = default;
};
