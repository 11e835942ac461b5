/*
 * Keeps the module's state and does the work behind its exports. A class request walks the class
 * table, creates the class object on first use and answers from the cache afterwards. The lock
 * count alone decides whether the module may unload; it changes by interlocked operations and does
 * not need the state lock, which guards the cache and the path.
 */
#include "com/com_module.h"

#include <vtlqro/vtl_interfaces.h>

#include "com/class_object.h"
#include "com/com_object.h"
#include "com/registrar.h"
#include "com/vtl_media_agent.h"
#include "com/vtl_media_cmd.h"
#include "com/vtl_media_obj.h"
#include "platform/system.h"

namespace {

LONG volatile gLockCount = 0;

struct ClassEntry {
    const CLSID* clsid;
    int scriptId;
    HRESULT (*create)(IUnknown* outer, REFIID iid, void** out);
};

// The class table, in order. VTLMediaSeg and VTLMediaBuf have scripts but
// no entry: clients cannot create them.
const ClassEntry kClasses[] = {
    {&CLSID_VTLMediaObj, 101, CreateClassInstance<VTLMediaObj>},
    {&CLSID_VTLMediaCmd, 102, CreateClassInstance<VTLMediaCmd>},
    {&CLSID_VTLMediaAgent, 103, CreateClassInstance<VTLMediaAgent>},
};
constexpr std::size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

struct ModuleState {
    CriticalSection lock;
    ClassObject* cached[kClassCount] = {};
    std::string path;
};

// Built at the first call, so it is ready whichever function of the module runs first.
ModuleState& State() {
    static ModuleState state;
    return state;
}

std::vector<int> ScriptIds() {
    std::vector<int> ids;
    for (const ClassEntry& e : kClasses) ids.push_back(e.scriptId);
    return ids;
}

}  // namespace

void ModuleLock() { InterlockedIncrement(&gLockCount); }
void ModuleUnlock() { InterlockedDecrement(&gLockCount); }
// Adding 0 reads the count as an interlocked operation without changing it.
LONG ModuleLockCount() { return InterlockedExchangeAdd(&gLockCount, 0); }

std::string ModulePath() {
    ModuleState& s = State();
    CriticalSectionLock hold(s.lock);
    // A failed lookup leaves the path empty, so the next call tries again.
    if (s.path.empty()) {
        char buf[4096];
        if (platform::ModulePathOfAddress(reinterpret_cast<const void*>(&ModulePath), buf, sizeof buf))
            s.path = buf;
    }
    return s.path;
}

void ModuleInit() { ModulePath(); }

void ModuleTerm() {
    ModuleState& s = State();
    ClassObject* objects[kClassCount];
    {
        CriticalSectionLock hold(s.lock);
        for (std::size_t i = 0; i < kClassCount; ++i) {
            objects[i] = s.cached[i];
            s.cached[i] = nullptr;
        }
    }
    // The pointers were taken out under the lock, but the releases, which may delete the objects,
    // run after it is left.
    for (ClassObject* o : objects)
        if (o) o->Release();
}

HRESULT ModuleCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (std::size_t i = 0; i < kClassCount; ++i) {
        if (!IsEqualCLSID(clsid, *kClasses[i].clsid)) continue;
        ModuleState& s = State();
        // Held from the test to the query, so two first requests cannot both create an object, and
        // ModuleTerm cannot drop the cached one before the client's reference is counted.
        CriticalSectionLock hold(s.lock);
        if (!s.cached[i]) {
            ClassObject* made = new (std::nothrow) ClassObject(kClasses[i].create);
            if (!made) return E_OUTOFMEMORY;
            // The cache's own reference does not hold the module.
            made->AddRef();
            s.cached[i] = made;
        }
        // A successful query raises the count from 1 to 2 for the first client, which is the step
        // that locks the module. After a refused interface the object stays cached.
        return s.cached[i]->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleRegisterServer() {
    const std::string path = ModulePath();
    if (path.empty()) return SELFREG_E_CLASS;
    return RegisterServerAt(path, ScriptIds());
}

HRESULT ModuleUnregisterServer() {
    const std::string path = ModulePath();
    return UnregisterServerAt(path, ScriptIds());
}
