#pragma once

// The functions of the system's COM and OLE Automation libraries that the
// connector and its clients call, under their Windows names.
#include "compat.h"

#include <cstddef>

extern "C" {

VCOM_API HRESULT CoInitializeEx(void* reserved, DWORD coInit);
VCOM_API void CoUninitialize();
VCOM_API void* CoTaskMemAlloc(size_t size);
VCOM_API void CoTaskMemFree(void* block);

VCOM_API BSTR SysAllocString(const OLECHAR* text);
VCOM_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
VCOM_API UINT SysStringLen(BSTR text);
VCOM_API void SysFreeString(BSTR text);

VCOM_API void VariantInit(VARIANT* v);
VCOM_API HRESULT VariantClear(VARIANT* v);
VCOM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
VCOM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

VCOM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
VCOM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
VCOM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);

VCOM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
VCOM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* guid);

// The thread's ANSI code page: 1251 until set; 1251, 65001 (UTF-8) and
// 20127 (US-ASCII) are known. Conversions answer the length written (without
// the terminator) or -1 when a character has no counterpart.
VCOM_API BOOL vcomSetThreadAnsiCodePage(UINT codePage);
VCOM_API UINT vcomThreadAnsiCodePage();
// Narrow text of the thread's code page to a new BSTR; null when it fails.
VCOM_API BSTR vcomAnsiToBstr(const char* text, size_t length);
// BSTR (null = empty) to narrow text; writes through *out, a buffer from
// to free with CoTaskMemFree, with a terminator; false when a character has no counterpart.
VCOM_API BOOL vcomBstrToAnsi(BSTR text, char** out, size_t* length);

// Apartments: each thread has a FIFO queue of calls, run by the thread's
// message loop. A reference keeps an apartment's handle valid; posting to an
// apartment its thread has left (last CoUninitialize, or the thread ended)
// drops the call. A call runs once: fn(context, TRUE) on the apartment's
// thread, or fn(context, FALSE) wherever it is dropped, to free context.
struct vcomApartment;
// The calling thread's apartment, with a reference.
VCOM_API vcomApartment* vcomCurrentApartment();
VCOM_API void vcomApartmentRelease(vcomApartment* apartment);
VCOM_API BOOL vcomApartmentPost(vcomApartment* apartment, void (*fn)(void*, BOOL), void* context);
// The client's message loop: waits up to timeoutMs for a call, then runs the
// calling thread's queue until it is empty or the time is up; answers the
// number of calls run.
VCOM_API unsigned VcomPumpMessages(unsigned timeoutMs);

// Tests: the next CoTaskMemAlloc of this thread answers null.
VCOM_API void vcomFailNextTaskMemAlloc();
}
