// The registration store: a text file of our own (.reg-like) that stands in
// for the Windows registry. Path: $VTLQRO_REGISTRY, else
// $XDG_CONFIG_HOME/vtlqro/registry.reg (~/.config/...). Readers never create
// or write it; every write is a locked read-modify-write ending in an atomic
// rename, so concurrent writers never lose each other's keys.
#pragma once

#include <string>

#include <vtlqro/vtlbase.h>

#include "platform/errors.h"

struct RegKeyObject;
typedef RegKeyObject* HKEY;

// Predefined roots (not real objects; never closed).
HKEY RegRootClassesRoot();
HKEY RegRootCurrentUser();
HKEY RegRootLocalMachine();
#define HKEY_CLASSES_ROOT (RegRootClassesRoot())
#define HKEY_CURRENT_USER (RegRootCurrentUser())
#define HKEY_LOCAL_MACHINE (RegRootLocalMachine())

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Key names use "\" between components and compare case-insensitively
// (ASCII), as the registry does. Results are Win32 error codes (LONG).
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, DWORD access,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key that has no sub-keys.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR cls,
                   DWORD* clsSize, void* lastWrite);
LONG RegCloseKey(HKEY key);

namespace platform {

// The store's file path as resolved from the environment.
std::string RegistryPath();

// A batch of writes applied under one lock and one atomic rename (used by
// registration so a module's keys land together). Operations mirror the
// Reg* calls with full paths "HKCR\\...", "HKCU\\...", "HKLM\\...".
class RegistryTransaction {
public:
    RegistryTransaction();
    ~RegistryTransaction();  // discards unless Commit succeeded
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    void SetString(const std::string& keyPath, const std::string& name, const std::string& value);
    void SetDword(const std::string& keyPath, const std::string& name, DWORD value);
    void CreateKey(const std::string& keyPath);
    // Deletes the key and everything below it.
    void DeleteTree(const std::string& keyPath);
    void DeleteValue(const std::string& keyPath, const std::string& name);
    // Reads as the transaction would see them (pending changes applied).
    bool KeyExists(const std::string& keyPath) const;
    bool GetString(const std::string& keyPath, const std::string& name, std::string* value) const;
    // Returns ERROR_SUCCESS or the Win32 error of the failed write.
    LONG Commit();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
