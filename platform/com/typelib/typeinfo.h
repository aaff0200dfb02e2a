/*
 * Declares the type-information interfaces and the structures through which they describe types,
 * functions and variables. A library hands out ITypeInfo objects by index, GUID or name. Each
 * ITypeInfo answers with a TYPEATTR for the type as a whole and with FUNCDESC and VARDESC entries
 * by index. Type descriptions form chains through TYPEDESC, either by pointer for VT_PTR or by
 * HREFTYPE resolved with GetRefTypeInfo for user-defined types. Structures obtained from a Get
 * call are returned with the matching Release call. IFuncDocumentation adds per-function help
 * alongside ITypeInfo.
 */
#pragma once
// ITypeLib and ITypeInfo: what a type library tells about its types, with the Windows
// structure layouts and numbers, as far as this runtime needs them.
#include "platform/com/unknown.h"

// Returned when an operation does not suit the type's kind, such as CreateInstance on something
// other than a coclass.
inline constexpr HRESULT TYPE_E_WRONGTYPEKIND = make_hresult(0x8002802A);
// Returned for module-only operations such as GetDllEntry and AddressOfMember.
inline constexpr HRESULT TYPE_E_BADMODULEKIND = make_hresult(0x800288BD);

using HREFTYPE = DWORD;

enum TYPEKIND : int {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum SYSKIND : int { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

enum FUNCKIND : int {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL = 1,
    FUNC_NONVIRTUAL = 2,
    FUNC_STATIC = 3,
    FUNC_DISPATCH = 4,
};

// INVOKE_PROPERTYPUT (4) is declared with IRecordInfo in platform/com/unknown.h.
enum INVOKEKIND : int {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : int { CC_CDECL = 1, CC_STDCALL = 4 };

enum VARKIND : int { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr int IMPLTYPEFLAG_FRESTRICTED = 0x4;

inline constexpr USHORT PARAMFLAG_NONE = 0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FLCID = 0x4;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;

// The same value as DISPID_UNKNOWN. It stands both for "no member", for example an unmatched name,
// and for the type itself in GetDocumentation.
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Which union member is meaningful depends on vt: lptdesc for VT_PTR and hreftype for
// VT_USERDEFINED, with neither used for other types.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // VT_PTR: the type pointed to
        HREFTYPE hreftype;  // VT_USERDEFINED: for GetRefTypeInfo
    };
    VARTYPE vt;
};

struct PARAMDESC {
    void* pparamdescex;
    USHORT wParamFlags;
};

struct IDLDESC {
    void* dwReserved;
    USHORT wIDLFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

// cFuncs and cVars give the valid index ranges of GetFuncDesc and GetVarDesc. cImplTypes gives the
// range for GetRefTypeOfImplType and GetImplTypeFlags.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

// oVft is a byte offset into the vtable. lprgelemdescParam points at cParams entries.
struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

// varkind selects the union member: oInst is a byte offset within an instance for VAR_PERINSTANCE,
// and lpvarValue holds the value for VAR_CONST.
struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;
        VARIANT* lpvarValue;
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

// wMajorVerNum and wMinorVerNum are the version that registration and LoadRegTypeLib match
// against.
struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeComp;

// The protected destructor means these objects end only through Release, never by delete on the
// interface pointer.
struct ITypeInfo : IUnknown {
    static constexpr const IID& iid() { return IID_ITypeInfo; }
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
    // The member's name, then its parameters' names; a put's value has none.
    virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) = 0;
    virtual HRESULT Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* arg_error) = 0;
    // MEMBERID_NIL documents the type itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string,
                                     DWORD* help_context, BSTR* help_file) = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll_name, BSTR* entry_name,
                                WORD* ordinal) = 0;
    // Accepts HREFTYPEs from TYPEDESC.hreftype and from GetRefTypeOfImplType.
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, PVOID* address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    // Each Release call takes back a structure from the matching Get call.
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;

  protected:
    ~ITypeInfo() = default;
};

// Our extension of ITypeInfo: the documentation of one function by its index, since a
// property's get and put share a MEMBERID but each has a help string of its own.
inline constexpr IID IID_IFuncDocumentation = com::guid("{8D2A7A12-0223-49CF-82E4-08DF80747928}");

struct IFuncDocumentation : IUnknown {
    static constexpr const IID& iid() { return IID_IFuncDocumentation; }
    // index is the function's position as in GetFuncDesc, not its MEMBERID, so a get and a put
    // that share a MEMBERID can be told apart.
    virtual HRESULT GetFuncDocumentation(UINT index, BSTR* name, BSTR* doc_string) = 0;

  protected:
    ~IFuncDocumentation() = default;
};

struct ITypeLib : IUnknown {
    static constexpr const IID& iid() { return IID_ITypeLib; }
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    // Index -1 documents the library itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                     BSTR* help_file) = 0;
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    // found is in and out: on input the capacity of infos and memids, on output the number of
    // entries filled.
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* memids,
                             USHORT* found) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

  protected:
    ~ITypeLib() = default;
};
