// A minimal in-process server for the client runtime's tests: one class,
// its class factory, a module lock count and self-registration.
#include <atomic>
#include <string>

#include "platform/guid_text.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/testmodule/test_widget.h"

// C linkage keeps the names unmangled so that a loader can look them up by name, and default
// visibility exports them even when the build hides symbols.
#define TESTMODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Sum of live widgets, live factories and outstanding LockServer locks. DllCanUnloadNow refuses
// while it is above zero, since code still in use would otherwise be unmapped.
std::atomic<long> gLocks{0};

class Widget final : public ITestWidget {
public:
    Widget() { ++gLocks; }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITestWidget) {
            *ppv = static_cast<ITestWidget*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocString(u"widget");
        // A null BSTR here means the allocation failed.
        return *name ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Private, so a Widget can be neither a local variable nor deleted by a client; Release
    // destroys it.
    ~Widget() { --gLocks; }
    // Starts at 0, so whoever creates the object must call AddRef before anything that may call
    // Release.
    std::atomic<ULONG> refs_{0};
};

// A new factory per request; it holds the module while it lives.
class Factory final : public IClassFactory {
public:
    Factory() { ++gLocks; }
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* w = new Widget;
        // This temporary reference covers the query. On success the count goes 1, 2, then 1, owned
        // by the caller; for an unknown interface it goes 1, then 0, and the widget is deleted
        // with *ppv null.
        w->AddRef();
        const HRESULT hr = w->QueryInterface(iid, ppv);
        w->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Locks share the counter with objects, so each lock needs its own unlock before the
        // module can report itself idle.
        if (lock)
            ++gLocks;
        else
            --gLocks;
        return S_OK;
    }

private:
    ~Factory() { --gLocks; }
    std::atomic<ULONG> refs_{0};
};

const std::string kClassKey = "HKCR\\CLSID\\" + platform::GuidToString(CLSID_TestWidget);

}  // namespace

TESTMODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(clsid == CLSID_TestWidget)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new Factory;
    // Same count sequence as in CreateInstance: a refused interface frees the factory at the
    // Release below.
    f->AddRef();
    const HRESULT hr = f->QueryInterface(iid, ppv);
    f->Release();
    return hr;
}

TESTMODULE_EXPORT HRESULT DllCanUnloadNow() { return gLocks == 0 ? S_OK : S_FALSE; }

TESTMODULE_EXPORT HRESULT DllRegisterServer() {
    char path[4096];
    // The address of a function in this module selects the module's own path, not that of the host
    // program. A failure returns before any registry change is prepared.
    if (!platform::ModulePathOfAddress(reinterpret_cast<const void*>(&DllRegisterServer), path, sizeof path))
        return SELFREG_E_CLASS;
    const std::string clsid = platform::GuidToString(CLSID_TestWidget);
    platform::RegistryTransaction t;
    // Deleted before the values are set, so that nothing from an earlier registration stays under
    // the class key.
    t.DeleteTree(kClassKey);
    t.SetString(kClassKey, "", "VTLQRO Test Widget");
    t.SetString(kClassKey + "\\InprocServer32", "", path);
    t.SetString(kClassKey + "\\InprocServer32", "ThreadingModel", "Both");
    t.SetString(kClassKey + "\\ProgID", "", kTestWidgetProgId);
    t.SetString(std::string("HKCR\\") + kTestWidgetProgId, "", "VTLQRO Test Widget");
    t.SetString(std::string("HKCR\\") + kTestWidgetProgId + "\\CLSID", "", clsid);
    t.SetString(std::string("HKCR\\") + kTestWidgetIndependentProgId, "", "VTLQRO Test Widget");
    // Lookup chain: VtlqroTest.Widget leads through CurVer to VtlqroTest.Widget.1, whose CLSID key
    // leads to the class key.
    t.SetString(std::string("HKCR\\") + kTestWidgetIndependentProgId + "\\CurVer", "", kTestWidgetProgId);
    return t.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

TESTMODULE_EXPORT HRESULT DllUnregisterServer() {
    platform::RegistryTransaction t;
    // These three trees cover every key that DllRegisterServer writes.
    t.DeleteTree(kClassKey);
    t.DeleteTree(std::string("HKCR\\") + kTestWidgetProgId);
    t.DeleteTree(std::string("HKCR\\") + kTestWidgetIndependentProgId);
    return t.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}
