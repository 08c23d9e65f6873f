/*
 * Gives non-Windows builds the binary contract between COM callers and objects: fixed-width types,
 * HRESULT codes, ids and abstract interfaces. A scripted call goes through IDispatch, with a name
 * turned into a DISPID and then Invoke taking its arguments as VARIANTs in DISPPARAMS and
 * reporting failure details in EXCEPINFO. Events run the other way: a container hands out a
 * connection point, and Advise on it registers a sink until Unadvise. Field order, value widths
 * and the order of virtual methods are all part of the contract, so nothing can be reordered or
 * inserted.
 */
#pragma once

// The Windows COM ABI as this connector uses it: types, codes, standard
// interface ids and the interfaces in Windows vtable order. On a Windows
// build this header gives way to the platform's own headers.
#ifdef _WIN32
#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#else

#include <cstdint>
#include <cstring>

#if defined(VCOM_BUILDING)
// Needed when the library is compiled with hidden visibility; code that does not define
// VCOM_BUILDING gets the empty macro.
#define VCOM_API __attribute__((visibility("default")))
#else
#define VCOM_API
#endif

using HRESULT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using INT = int32_t;
using UINT = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using DATE = double;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPCWSTR = const char16_t*;
using BSTR = OLECHAR*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// All 16 bits are set, unlike TRUE, which is 1. Storing TRUE in a VARIANT_BOOL gives a value that
// compares unequal to VARIANT_TRUE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Tests the sign only, so S_FALSE counts as success; compare with S_OK where the difference
// matters.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }
// Keeps the low 16 bits and adds the failure bit and the Win32 facility: 2 becomes 0x80070002.
// Zero stays 0, so that success is not turned into a failure.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t e)
{
    return e == 0 ? 0 : HRESULT((e & 0xFFFF) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set and do not fit a signed literal, hence the unsigned constant
// and the cast.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HRESULT(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = HRESULT(0x80020004u);
// VariantChangeType answers this for text that is no number and for null or object sources; types
// it does not handle give DISP_E_BADVARTYPE.
constexpr HRESULT DISP_E_TYPEMISMATCH = HRESULT(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = HRESULT(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = HRESULT(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = HRESULT(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = HRESULT(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = HRESULT(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = HRESULT(0x8002000Eu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);
constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
// Codes of the 0x8004 facility from 0x0200 up are defined per interface, so these three carry
// their meaning only when a connection point method returns them.
constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = HRESULT(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202u);
// A plain Win32 code, not an HRESULT: as it stands, 2 would pass SUCCEEDED. Convert it with
// HRESULT_FROM_WIN32 first.
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;

// The fields add up to 4 + 2 + 2 + 8 = 16 bytes without padding, which is what lets operator==
// compare raw memory.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// Callers pass this for the reserved riid parameter of IDispatch::GetIDsOfNames and Invoke.
constexpr GUID IID_NULL = GUID_NULL;
constexpr IID IID_IEnumConnectionPoints = {0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IEnumConnections = {0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The small values are types and exclude each other; VT_ARRAY and VT_BYREF are flags added to one
// of them, as in VT_BYREF | VT_I4 = 0x4003.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
    VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
    VT_INT = 22, VT_UINT = 23, VT_VOID = 24, VT_HRESULT = 25, VT_PTR = 26, VT_USERDEFINED = 29,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000, VT_BYREF = 0x4000
};

struct IUnknown;
struct IDispatch;

// 16 bytes as on 32-bit Windows: the record form (two pointers) is left out.
struct VARIANT {
    // Tells which union member is live. Reading another one, or setting vt without filling its
    // member, gives a meaningless value.
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    // Starts at offset 8 for every member. With VT_BYREF the pointer members apply, and the
    // storage they point to belongs to someone else.
    union {
        LONGLONG llVal;
        LONG lVal;
        uint8_t bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        int8_t cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        void* byref;
        LONG* plVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        INT* pintVal;
    };
};
// Four 2-byte fields and an 8-byte union. A member of two 64-bit pointers would make it 24 and
// shift every element of an argument array.
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
using VARIANTARG = VARIANT;

struct DISPPARAMS {
    // Arguments lie in reverse order: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a.
    VARIANTARG* rgvarg;
    // Holds cNamedArgs ids, which belong to the first elements of rgvarg; the positional arguments
    // follow them.
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by Invoke when it returns DISP_E_EXCEPTION. The caller then owns the three strings and
// frees them with SysFreeString.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    // When not null, the caller runs it before reading the strings, which may not be filled until
    // then.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    HRESULT scode;
};

// Bit flags that can be combined: a caller that cannot tell a method from a property read passes 1
// | 2 = 3.
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
// GetIDsOfNames stores this for a name it cannot resolve.
constexpr DISPID DISPID_UNKNOWN = -1;

// These methods take the first three slots of every interface below. A virtual destructor would
// add slots and break the layout, so objects are destroyed through Release, not by deleting an
// interface pointer.
struct IUnknown {
    // On success the pointer carries its own reference, which the caller must release; on failure
    // *ppv is set to null.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    // The first name is the member; further names are parameters of that member.
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    // On a type mismatch or a missing parameter, puArgErr receives the index within rgvarg, thus
    // counted in the reversed order.
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

// Slots whose structures this layer does not model take opaque pointers.
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(void** ppTypeAttr) = 0;
    virtual HRESULT GetTypeComp(void** ppTComp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, void** ppFuncDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, void** ppVarDesc) = 0;
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, DWORD* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, int invKind, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) = 0;
    virtual HRESULT GetRefTypeInfo(DWORD hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, int invKind, void** ppv) = 0;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
    virtual HRESULT GetContainingTypeLib(void** ppTLib, UINT* pIndex) = 0;
    // The three release methods pair with GetTypeAttr, GetFuncDesc and GetVarDesc: a structure
    // goes back to the type info that gave it.
    virtual void ReleaseTypeAttr(void* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(void* pFuncDesc) = 0;
    virtual void ReleaseVarDesc(void* pVarDesc) = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // Calls must balance: each TRUE needs a later FALSE, or the server stays loaded.
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

// The reading side of an error object; strings it returns belong to the caller.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

// The writing side. After filling it, a server queries the object for IErrorInfo and hands that to
// SetErrorInfo.
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

// An entry obtained from IEnumConnections::Next holds a reference on pUnk that the caller
// releases.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
    // Returns S_FALSE when fewer items than requested were left, so a loop testing only SUCCEEDED
    // would not end.
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie is the only handle for ending the connection, so the caller keeps it for
    // Unadvise. The point holds a reference on the sink until then.
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    // The riid names the outgoing interface, the one the sink implements, not one of the
    // container's own.
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// Being zero, this mode cannot be tested with a bitwise and; check for the absence of
// COINIT_APARTMENTTHREADED instead.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr UINT CP_UTF8 = 65001;
// A placeholder for the thread's current code page, not the number of a real one.
constexpr UINT CP_THREAD_ACP = 3;

#endif
