#include <vtlqro/client.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

// Per-thread initialisation, as COM counts it.
thread_local int tInitCount = 0;
thread_local DWORD tInitMode = 0;
std::atomic<int> gInitialisedThreads{0};

// Server modules loaded for class objects. A module is busy while a
// DllGetClassObject call into it runs, so CoFreeUnusedLibraries on another
// thread cannot unload it under that call.
struct LoadedServer {
    HMODULE module;
    PFN_DllCanUnloadNow canUnload;
    int busy;
};
std::mutex gServersMutex;
std::vector<LoadedServer>& Servers() {
    static auto* servers = new std::vector<LoadedServer>();
    return *servers;
}

// The key's default value as a string; false when key or value is missing.
bool ReadDefault(HKEY root, const std::string& subKey, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok =
        RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    if (ok) {
        std::string buf(size, '\0');
        ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
             ERROR_SUCCESS;
        if (ok) {
            buf.resize(size);
            while (!buf.empty() && buf.back() == '\0') buf.pop_back();
            *value = buf;
        }
    }
    RegCloseKey(key);
    return ok;
}

bool KeyExists(HKEY root, const std::string& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool ToUtf8(LPCOLESTR text, std::string* out) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    std::string buf(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buf.data(), n, nullptr, nullptr) != n) return false;
    buf.resize(static_cast<std::size_t>(n - 1));
    *out = buf;
    return true;
}

// The loaded module for a path, loading it when needed; marked busy.
HRESULT AcquireServer(const std::string& path, HMODULE* server) {
    // Only a full path is followed: a relative one would load whatever file
    // of that name the client's current folder holds.
    if (path.empty() || path[0] != '/') return CO_E_DLLNOTFOUND;
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) return CO_E_DLLNOTFOUND;
    std::lock_guard<std::mutex> lock(gServersMutex);
    for (LoadedServer& s : Servers()) {
        if (s.module == h) {
            FreeLibrary(h);  // our table already holds one reference
            ++s.busy;
            *server = h;
            return S_OK;
        }
    }
    if (!GetProcAddress(h, "DllGetClassObject")) {
        FreeLibrary(h);
        return CO_E_ERRORINDLL;
    }
    auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(h, "DllCanUnloadNow"));
    Servers().push_back(LoadedServer{h, canUnload, 1});
    *server = h;
    return S_OK;
}

void ReleaseServer(HMODULE h) {
    std::lock_guard<std::mutex> lock(gServersMutex);
    for (LoadedServer& s : Servers())
        if (s.module == h) --s.busy;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
    if (reserved) return E_INVALIDARG;
    const DWORD mode = flags & COINIT_APARTMENTTHREADED;
    if (tInitCount > 0) {
        if (mode != tInitMode) return RPC_E_CHANGED_MODE;
        ++tInitCount;
        return S_FALSE;
    }
    tInitMode = mode;
    tInitCount = 1;
    ++gInitialisedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (tInitCount == 0) return;
    if (--tInitCount > 0) return;
    // Modules stay loaded while any of their objects lives, even after the
    // last thread leaves COM; unloading them would leave clients' pointers
    // dangling.
    if (--gInitialisedThreads == 0) CoFreeUnusedLibraries();
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string name;
    if (!ToUtf8(progId, &name) || name.empty()) return CO_E_CLASSSTRING;
    // A ProgID is one key name: a "\" would walk into other keys.
    if (name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    for (int hops = 0; hops < 8; ++hops) {
        if (!KeyExists(HKEY_CLASSES_ROOT, name)) return CO_E_CLASSSTRING;
        std::string text;
        if (KeyExists(HKEY_CLASSES_ROOT, name + "\\CLSID")) {
            if (!ReadDefault(HKEY_CLASSES_ROOT, name + "\\CLSID", &text)) return CO_E_CLASSSTRING;
            CLSID parsed;
            if (!platform::GuidFromString(text, &parsed)) return CO_E_CLASSSTRING;
            *clsid = parsed;
            return S_OK;
        }
        if (!ReadDefault(HKEY_CLASSES_ROOT, name + "\\CurVer", &text) || text.empty() ||
            text.find('\\') != std::string::npos)
            return CO_E_CLASSSTRING;
        name = text;
    }
    return CO_E_CLASSSTRING;  // a CurVer chain that loops
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::string text;
    if (!ReadDefault(HKEY_CLASSES_ROOT, "CLSID\\" + platform::GuidToString(clsid) + "\\ProgID", &text) ||
        text.empty())
        return REGDB_E_CLASSNOTREG;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return REGDB_E_CLASSNOTREG;
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(static_cast<std::size_t>(n) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out, n) != n) {
        CoTaskMemFree(out);
        return REGDB_E_CLASSNOTREG;
    }
    *progId = out;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*serverInfo*/, REFIID iid, void** object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (tInitCount == 0) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    const std::string classKey = "CLSID\\" + platform::GuidToString(clsid);
    std::string path;
    if (!ReadDefault(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", &path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE h = nullptr;
    const HRESULT hr = AcquireServer(path, &h);
    if (FAILED(hr)) return hr;
    auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(h, "DllGetClassObject"));
    // The call runs outside our lock: the module may create objects of other
    // servers from inside it.
    const HRESULT result = getClassObject ? getClassObject(clsid, iid, object) : CO_E_ERRORINDLL;
    ReleaseServer(h);
    if (FAILED(result)) *object = nullptr;
    return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_NOINTERFACE;
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(gServersMutex);
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end();) {
        if (it->busy == 0 && it->canUnload && it->canUnload() == S_OK) {
            FreeLibrary(it->module);
            it = servers.erase(it);
        } else {
            ++it;
        }
    }
}
