// The client runtime (libvtlqro-client): what a program that uses the
// module needs to find, load and create its classes. Only in-process servers
// exist: the class's InprocServer32 value in the registration store names
// the module file, which is loaded and asked for its class object. Never
// linked into the module itself.
#pragma once

#include <vtlqro/vtlbase.h>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// A thread asked for the other threading mode than the one it already has.
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106u);

// Per-thread initialisation, counted: the first call on a thread gives S_OK,
// later ones S_FALSE, and each needs its CoUninitialize. Creating objects on
// a thread that is not initialised fails with CO_E_NOTINITIALIZED.
VTLQRO_API HRESULT CoInitialize(LPVOID reserved);
VTLQRO_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
VTLQRO_API void CoUninitialize();

// ProgID to CLSID through HKEY_CLASSES_ROOT\<ProgID>\CLSID; a ProgID without
// a CLSID key of its own is followed through its CurVer key. An unknown or
// malformed ProgID gives CO_E_CLASSSTRING. Needs no initialisation.
VTLQRO_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// The class's ProgID, in a block from CoTaskMemAlloc that the caller frees.
VTLQRO_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

// The class object of an in-process server. Failures: REGDB_E_CLASSNOTREG
// (no such class, or no InprocServer32 for it), CO_E_DLLNOTFOUND (the module
// path is not absolute or the file does not load), CO_E_ERRORINDLL (no
// DllGetClassObject in it), otherwise what DllGetClassObject returned.
VTLQRO_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
// CoGetClassObject for IClassFactory, CreateInstance, and the factory
// released again.
VTLQRO_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Unloads every loaded server module whose DllCanUnloadNow answers S_OK.
VTLQRO_API void CoFreeUnusedLibraries();
