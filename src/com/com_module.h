// Module state: the count of live objects and server locks that decides
// DllCanUnloadNow, the class table with its cached class objects, and the
// four entry points behind the module's exports.
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

// Objects of the module raise the count while they live; so do LockServer
// locks and every reference to a class object beyond the cache's own.
void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

// Process attach and detach. Detach releases the cached class objects.
void ModuleInit();
void ModuleTerm();

// The file the module was loaded from (the "%MODULE%" of registration).
std::string ModulePath();

HRESULT ModuleCanUnloadNow();
HRESULT ModuleGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT ModuleRegisterServer();
HRESULT ModuleUnregisterServer();
