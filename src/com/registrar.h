// Self-registration: the registrar scripts of the module's classes and the
// type library's keys, applied to the registration store in one batch.
#pragma once

#include <string>
#include <vector>

#include <vtlqro/vtlbase.h>

// One key of a script under HKEY_CLASSES_ROOT. A NoRemove key is never
// removed as a whole; a ForceRemove key is removed (with everything below
// it) before it is written again.
struct RegistrarKey {
    enum Flag { kPlain, kNoRemove, kForceRemove };
    std::string name;
    Flag flag = kPlain;
    bool hasDefault = false;
    std::string defaultValue;  // "%MODULE%" stands for the module's path
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<RegistrarKey> children;
};

// A script resource of the module.
struct RegistrarScript {
    int resourceId;
    const char* className;
    const CLSID* clsid;
};

// The five scripts (101, 102, 103 of the class table; 153 VTLMediaSeg and
// 154 VTLMediaBuf, kept but applied by nothing).
const std::vector<RegistrarScript>& RegistrarScripts();
const RegistrarScript* FindRegistrarScript(int resourceId);

// The keys a script writes, in order.
std::vector<RegistrarKey> ScriptKeys(const RegistrarScript& script);

// Registers (or removes) the scripts with the given resource ids and the
// type library, naming modulePath as the server. S_OK, or the store's
// failure as an HRESULT; nothing is written when anything fails.
HRESULT RegisterServerAt(const std::string& modulePath, const std::vector<int>& resourceIds);
HRESULT UnregisterServerAt(const std::string& modulePath, const std::vector<int>& resourceIds);
