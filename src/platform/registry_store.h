// The registration store's model, text format and file handling, below the
// Reg* calls and RegistryTransaction.
//
// File format (lines; "\n" or "\r\n"):
//   ; comment                      blank lines and ";" or "#" lines are ignored
//   [HKEY_CLASSES_ROOT\A\B]        a key (its ancestors exist implicitly)
//   @="text"                       the key's default value, REG_SZ
//   "Name"="text"                  a named REG_SZ value
//   "Name"=dword:0000002a          REG_DWORD (4 bytes)
//   "Name"=hex:01,02               REG_BINARY
//   "Name"=hex(N):01,02            any other type N (hex), raw bytes
// In quoted texts \\ \" \n \r \t and \xHH escape bytes; control bytes, DEL
// and bytes that are not valid UTF-8 are always written as \xHH, so any
// value round-trips. REG_SZ data is kept without its terminating 0.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vtlqro/vtlbase.h>

namespace platform::regstore {

enum Root { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kRootCount = 3 };

struct Value {
    std::string name;  // empty: the default value
    DWORD type = 0;
    std::string data;  // raw bytes (REG_SZ without its terminator)
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> children;  // in creation order

    Key* Child(const std::string& name) const;
    Key* AddChild(const std::string& name);
    Value* FindValue(const std::string& name);
    const Value* FindValue(const std::string& name) const;
    void SetValue(const std::string& name, DWORD type, std::string data);
    bool RemoveValue(const std::string& name);
    bool RemoveChild(const std::string& name);
};

struct Store {
    Key roots[kRootCount];

    Key* Find(Root root, const std::vector<std::string>& path);
    const Key* Find(Root root, const std::vector<std::string>& path) const;
    // Creates what is missing; *created tells whether the last key is new.
    Key* Create(Root root, const std::vector<std::string>& path, bool* created);
};

bool NamesEqual(const std::string& a, const std::string& b);  // ASCII case-insensitive
const char* RootName(Root root);
// "HKCR"/"HKEY_CLASSES_ROOT" and the others, case-insensitive.
bool RootFromName(const std::string& name, Root* root);
// Splits "A\B\C" into its components, skipping empty ones. False when a
// component holds a byte the file format cannot carry in a key name.
bool SplitKeyPath(const char* path, std::vector<std::string>* parts);
// "HKCR\A\B" into root and components.
bool SplitFullPath(const std::string& path, Root* root, std::vector<std::string>* parts);

// Text form, and its parsing; lines that cannot be read are described in
// *problems and left out.
std::string Serialize(const Store& store);
void Parse(const std::string& text, Store* store, std::vector<std::string>* problems);

// The store file of the current environment, read without writing
// anything. A missing file is an empty store. Returns ERROR_SUCCESS or the
// Win32 error of the read; lines that cannot be parsed are reported once
// on standard error and treated as absent.
LONG Load(Store* store);
// The same for reading only: the store as parsed, shared with every other
// reader of the same text.
LONG LoadShared(std::shared_ptr<const Store>* store);

// Locked read-modify-write: edit receives the current store and returns a
// Win32 code (ERROR_SUCCESS to write). A store with unreadable lines is not
// rewritten (ERROR_BADDB), so a damaged file is never replaced by less.
LONG Update(const std::function<LONG(Store*)>& edit);

}  // namespace platform::regstore
