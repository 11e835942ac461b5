/*
 * Turns a list of script ids into registry edits that register or remove COM classes and the type
 * library. Apply resolves the ids, expands each script with ScriptKeys into trees of keys, and
 * walks these with WriteKey or RemoveKey. The edits gather in one RegistryTransaction until
 * Commit, while StoredSubKeys reads the store directly and so does not see edits still waiting.
 * Paths therefore come in two forms, with the HKCR root for the transaction and without it for
 * StoredSubKeys.
 */
#include "com/registrar.h"

#include <vtlqro/vtl_interfaces.h>

#include "platform/errors.h"
#include "platform/guid_text.h"
#include "platform/mbstring.h"
#include "platform/registry.h"

namespace {

const char kRoot[] = "HKCR";
const char kTypeLibVersion[] = "1.0";
const char kTypeLibHelp[] = "VTLQRO 1.0 Type Library";
// The library's locale (0x409) as the key under its version.
const char kTypeLibLocale[] = "409";

// An empty parent means the top level, so no leading backslash appears: "" and "CLSID" give
// "CLSID", not "\CLSID".
std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "\\" + b; }

// Replaces the marker only when it is the whole text; "%MODULE%,1" would be written unchanged.
std::string Substitute(const std::string& text, const std::string& modulePath) {
    return text == "%MODULE%" ? modulePath : text;
}

// The names of the sub-keys the store holds now under an HKCR path.
std::vector<std::string> StoredSubKeys(const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return names;
    for (DWORD i = 0;; ++i) {
        char name[512];
        // RegEnumKeyExA overwrites size with the length of the name it returns, so the full buffer
        // size has to be set again for each round.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            static_cast<LONG>(ERROR_SUCCESS))
            break;
        names.emplace_back(name, size);
    }
    RegCloseKey(key);
    return names;
}

void WriteKey(platform::RegistryTransaction& tx, const std::string& parent, const RegistrarKey& key,
              const std::string& modulePath) {
    const std::string path = Join(parent, key.name);
    const std::string full = std::string(kRoot) + "\\" + path;
    // The delete must come before the create, so that values and sub-keys left by an earlier
    // registration do not survive under the new key.
    if (key.flag == RegistrarKey::kForceRemove) tx.DeleteTree(full);
    tx.CreateKey(full);
    if (key.hasDefault) tx.SetString(full, "", Substitute(key.defaultValue, modulePath));
    for (const auto& [name, value] : key.values) tx.SetString(full, name, Substitute(value, modulePath));
    for (const RegistrarKey& child : key.children) WriteKey(tx, path, child, modulePath);
}

// A key the script names is removed with its scripted sub-keys; a plain key
// that holds sub-keys of others stays (as the registry refuses to delete a
// key with sub-keys).
void RemoveKey(platform::RegistryTransaction& tx, const std::string& parent, const RegistrarKey& key) {
    const std::string path = Join(parent, key.name);
    const std::string full = std::string(kRoot) + "\\" + path;
    if (key.flag == RegistrarKey::kForceRemove) {
        tx.DeleteTree(full);
        return;
    }
    for (const RegistrarKey& child : key.children) RemoveKey(tx, path, child);
    if (key.flag == RegistrarKey::kNoRemove) return;
    for (const std::string& stored : StoredSubKeys(path)) {
        // The store still lists children whose removal is only queued above, so an emptiness test
        // would fail here. Names are compared with the script instead: a stored "CLSID" is
        // ignored, but one unscripted name keeps the key. Registry names ignore case, and so does
        // the comparison.
        bool scripted = false;
        for (const RegistrarKey& child : key.children)
            scripted = scripted || EqualsNoCaseAscii(child.name, stored);
        if (!scripted) return;
    }
    tx.DeleteTree(full);
}

std::string TypeLibPath() { return "TypeLib\\" + platform::GuidToString(LIBID_VTLQROLib); }

// Splits at the last '/': "/usr/lib/a.so" gives "/usr/lib", "/a.so" gives "/", and a bare "a.so"
// gives an empty text.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The type library is the module itself (its resource 1).
void WriteTypeLib(platform::RegistryTransaction& tx, const std::string& modulePath) {
    const std::string version = std::string(kRoot) + "\\" + TypeLibPath() + "\\" + kTypeLibVersion;
    tx.SetString(version, "", kTypeLibHelp);
    tx.SetString(version + "\\" + kTypeLibLocale + "\\win32", "", modulePath);
    tx.SetString(version + "\\FLAGS", "", "0");
    tx.SetString(version + "\\HELPDIR", "", FolderOf(modulePath));
}

// Version 1.0 is still in the store while its delete waits, so the loop skips it. A stored "2.0"
// would end the function early and keep the library's key.
void RemoveTypeLib(platform::RegistryTransaction& tx) {
    const std::string lib = TypeLibPath();
    tx.DeleteTree(std::string(kRoot) + "\\" + lib + "\\" + kTypeLibVersion);
    // The library's key goes with its last version.
    for (const std::string& stored : StoredSubKeys(lib))
        if (!EqualsNoCaseAscii(stored, kTypeLibVersion)) return;
    tx.DeleteTree(std::string(kRoot) + "\\" + lib);
}

HRESULT Apply(const std::string& modulePath, const std::vector<int>& resourceIds, bool registering) {
    std::vector<const RegistrarScript*> scripts;
    // All ids are resolved before any edit is queued, so one unknown id ends the call with the
    // store untouched. An empty list still handles the type library.
    for (int id : resourceIds) {
        const RegistrarScript* s = FindRegistrarScript(id);
        if (!s) return SELFREG_E_CLASS;
        scripts.push_back(s);
    }
    platform::RegistryTransaction tx;
    for (const RegistrarScript* s : scripts)
        for (const RegistrarKey& key : ScriptKeys(*s)) {
            if (registering)
                WriteKey(tx, "", key, modulePath);
            else
                RemoveKey(tx, "", key);
        }
    if (registering)
        WriteTypeLib(tx, modulePath);
    else
        RemoveTypeLib(tx);
    const LONG rc = tx.Commit();
    // A Win32 code becomes a failure HRESULT, for example 5 (access denied) becomes 0x80070005.
    return rc == static_cast<LONG>(ERROR_SUCCESS) ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

}  // namespace

const std::vector<RegistrarScript>& RegistrarScripts() {
    static const std::vector<RegistrarScript> scripts = {
        {101, "VTLMediaObj", &CLSID_VTLMediaObj},     {102, "VTLMediaCmd", &CLSID_VTLMediaCmd},
        {103, "VTLMediaAgent", &CLSID_VTLMediaAgent}, {153, "VTLMediaSeg", &CLSID_VTLMediaSeg},
        {154, "VTLMediaBuf", &CLSID_VTLMediaBuf},
    };
    return scripts;
}

// The pointer leads into the static table, which is never changed, so callers may keep it without
// owning it.
const RegistrarScript* FindRegistrarScript(int resourceId) {
    for (const RegistrarScript& s : RegistrarScripts())
        if (s.resourceId == resourceId) return &s;
    return nullptr;
}

// For VTLMediaObj the names are "VTLQRO.VTLMediaObj.1" and "VTLQRO.VTLMediaObj", with "VTLMediaObj
// Class" as description. The module path stays a marker, so the same trees serve registering and
// removal.
std::vector<RegistrarKey> ScriptKeys(const RegistrarScript& script) {
    const std::string cls = script.className;
    const std::string description = cls + " Class";
    const std::string progId = "VTLQRO." + cls + ".1";
    const std::string independent = "VTLQRO." + cls;
    const std::string clsid = platform::GuidToString(*script.clsid);

    auto text = [](const std::string& name, const std::string& value) {
        RegistrarKey k;
        k.name = name;
        k.hasDefault = true;
        k.defaultValue = value;
        return k;
    };

    RegistrarKey versioned = text(progId, description);
    versioned.children.push_back(text("CLSID", clsid));

    RegistrarKey current = text(independent, description);
    current.children.push_back(text("CLSID", clsid));
    current.children.push_back(text("CurVer", progId));

    RegistrarKey server = text("InprocServer32", "%MODULE%");
    // "Both" lets COM create the object directly in single-threaded and multithreaded apartments,
    // so the classes must do their own locking.
    server.values.emplace_back("ThreadingModel", "Both");

    RegistrarKey classKey = text(clsid, description);
    classKey.flag = RegistrarKey::kForceRemove;
    classKey.children.push_back(text("ProgID", progId));
    classKey.children.push_back(text("VersionIndependentProgID", independent));
    classKey.children.push_back(server);
    classKey.children.push_back(text("TypeLib", platform::GuidToString(LIBID_VTLQROLib)));

    RegistrarKey classes;
    classes.name = "CLSID";
    // CLSID is shared by all COM classes of the system, so only the class key below it may be
    // removed.
    classes.flag = RegistrarKey::kNoRemove;
    // This stores a copy, so classKey must be complete by now.
    classes.children.push_back(classKey);

    return {versioned, current, classes};
}

HRESULT RegisterServerAt(const std::string& modulePath, const std::vector<int>& resourceIds) {
    return Apply(modulePath, resourceIds, true);
}

// The path has no effect on removal: the keys go whichever module they name.
HRESULT UnregisterServerAt(const std::string& modulePath, const std::vector<int>& resourceIds) {
    return Apply(modulePath, resourceIds, false);
}
