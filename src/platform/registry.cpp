// Reg* calls over the registration store. A key handle names a path, not a
// loaded copy: every call reads the store file afresh, so a change by
// another process (or a new VTLQRO_REGISTRY) is seen at once.
#include "platform/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/registry_store.h"

namespace rs = platform::regstore;

// What an HKEY points at: a root, the key names below it (none for the root itself) and the rights
// asked for at opening. No store data is held, so a handle outlives the deletion of its key.
struct RegKeyObject {
    rs::Root root;
    std::vector<std::string> path;
    DWORD access;
};

namespace {

// Indexed by the rs::Root values, so the entries must stand in the order of that enumeration. The
// root HKEYs are addresses in this array; they are not in Handles(), and RegCloseKey leaves them
// alone.
RegKeyObject gRoots[rs::kRootCount] = {
    {rs::kClassesRoot, {}, KEY_ALL_ACCESS},
    {rs::kCurrentUser, {}, KEY_ALL_ACCESS},
    {rs::kLocalMachine, {}, KEY_ALL_ACCESS},
};

// Open handles, so a stale or foreign HKEY is refused instead of followed.
std::mutex gHandlesMutex;
std::unordered_set<const RegKeyObject*>& Handles() {
    // Allocated once and not freed, so handles can still be checked or closed while static objects
    // are being destroyed at exit.
    static auto* handles = new std::unordered_set<const RegKeyObject*>();
    return *handles;
}

bool IsRoot(HKEY key) {
    for (const auto& r : gRoots)
        if (key == &r) return true;
    return false;
}

// Checked by address before anything is read through the pointer.
bool ValidKey(HKEY key) {
    if (!key) return false;
    if (IsRoot(key)) return true;
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    return Handles().count(key) != 0;
}

HKEY NewHandle(rs::Root root, std::vector<std::string> path, DWORD access) {
    auto* k = new RegKeyObject{root, std::move(path), access};
    // The address must be in the set before the caller gets it, or ValidKey would refuse the new
    // handle. The caller owns it until RegCloseKey.
    std::lock_guard<std::mutex> lock(gHandlesMutex);
    Handles().insert(k);
    return k;
}

bool Allowed(HKEY key, DWORD right) { return (key->access & right) == right; }

std::vector<std::string> Join(const std::vector<std::string>& base, const std::vector<std::string>& more) {
    std::vector<std::string> p = base;
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

std::string ValueName(LPCSTR name) { return name ? std::string(name) : std::string(); }

// Loads the store and finds the handle's key: ERROR_KEY_DELETED when the
// key went away while the handle was open.
LONG LoadKey(HKEY key, std::shared_ptr<const rs::Store>* store, const rs::Key** found) {
    // The key found points into the loaded store, so the caller must hold on to the shared pointer
    // for as long as it uses the key.
    const LONG rc = rs::LoadShared(store);
    if (rc != ERROR_SUCCESS) return rc;
    *found = (*store)->Find(key->root, key->path);
    if (!*found)
        return key->path.empty() ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_KEY_DELETED);
    return ERROR_SUCCESS;
}

}  // namespace

HKEY RegRootClassesRoot() { return &gRoots[rs::kClassesRoot]; }
HKEY RegRootCurrentUser() { return &gRoots[rs::kCurrentUser]; }
HKEY RegRootLocalMachine() { return &gRoots[rs::kLocalMachine]; }

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, DWORD access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!rs::SplitKeyPath(subKey, &parts)) return ERROR_FILE_NOT_FOUND;  // no such name can exist
    const std::vector<std::string> path = Join(key->path, parts);
    std::shared_ptr<const rs::Store> store;
    const LONG rc = rs::LoadShared(&store);
    if (rc != ERROR_SUCCESS) return rc;
    if (!path.empty() && !store->Find(key->root, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(key->root, path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR /*cls*/, DWORD /*options*/, DWORD access,
                     void* /*security*/, HKEY* result, DWORD* disposition) {
    if (!result || reserved != 0) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (!Allowed(key, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::vector<std::string> parts;
    if (!rs::SplitKeyPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    const std::vector<std::string> path = Join(key->path, parts);
    bool created = false;
    {
        // An existing key is opened without taking the write lock.
        std::shared_ptr<const rs::Store> store;
        LONG rc = rs::LoadShared(&store);
        if (rc != ERROR_SUCCESS) return rc;
        if (!store->Find(key->root, path)) {
            rc = rs::Update([&](rs::Store* s) -> LONG {
                // The store may have changed since the load above, so the handle's own key is
                // looked up again. Without this test Create would bring a deleted parent back
                // along with the new key.
                if (!key->path.empty() && !s->Find(key->root, key->path)) return ERROR_KEY_DELETED;
                s->Create(key->root, path, &created);
                return ERROR_SUCCESS;
            });
            if (rc != ERROR_SUCCESS) return rc;
        }
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(key->root, path, access);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!Allowed(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::shared_ptr<const rs::Store> store;
    const rs::Key* k = nullptr;
    const LONG rc = LoadKey(key, &store, &k);
    if (rc != ERROR_SUCCESS) return rc;
    const rs::Value* v = k->FindValue(ValueName(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Strings come back with their terminator, whether or not it was stored.
    std::string bytes = v->data;
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) bytes.push_back('\0');
    if (bytes.size() > 0xFFFFFFFFu) return ERROR_MORE_DATA;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    // Set before the buffer checks, so a caller that only asks for the size, or whose buffer is
    // too small, still learns the type.
    if (type) *type = v->type;
    if (!size) return ERROR_SUCCESS;
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // The size counts the terminator: a REG_SZ of "abc" needs 4 bytes, so a buffer of 3 gets
    // ERROR_MORE_DATA and *size 4, with data untouched.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    if (!Allowed(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string bytes = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    // One trailing terminator is dropped, as RegQueryValueExA adds one back: "abc" passed with
    // size 4 or with size 3 is stored as the same 3 bytes. Other types keep their bytes unchanged.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    const std::string n = ValueName(name);
    return rs::Update([&](rs::Store* s) -> LONG {
        rs::Key* k = s->Find(key->root, key->path);
        if (!k) return ERROR_KEY_DELETED;
        k->SetValue(n, type, bytes);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (!Allowed(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string n = ValueName(name);
    {
        // A missing key or value is answered from a plain load, without starting an update. The
        // update below repeats both checks, since either may go away in between.
        std::shared_ptr<const rs::Store> store;
        const rs::Key* k = nullptr;
        const LONG rc = LoadKey(key, &store, &k);
        if (rc != ERROR_SUCCESS) return rc;
        if (!k->FindValue(n)) return ERROR_FILE_NOT_FOUND;
    }
    return rs::Update([&](rs::Store* s) -> LONG {
        rs::Key* k = s->Find(key->root, key->path);
        if (!k) return ERROR_KEY_DELETED;
        return k->RemoveValue(n) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!subKey || !rs::SplitKeyPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    // No parts would mean the handle's own key. Refusing that also keeps path non-empty, which
    // path.end() - 1 and path.back() below rely on.
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    const std::vector<std::string> path = Join(key->path, parts);
    // The removal is made from the parent: a handle on A with the parts B, C gives the path A, B,
    // C, the parent A, B and the child C.
    const std::vector<std::string> parent(path.begin(), path.end() - 1);
    return rs::Update([&](rs::Store* s) -> LONG {
        rs::Key* p = s->Find(key->root, parent);
        rs::Key* k = p ? p->Child(path.back()) : nullptr;
        if (!k) return ERROR_FILE_NOT_FOUND;
        if (!k->children.empty()) return ERROR_ACCESS_DENIED;
        p->RemoveChild(path.back());
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR cls,
                   DWORD* clsSize, void* lastWrite) {
    if (reserved || !name || !nameSize) return ERROR_INVALID_PARAMETER;
    if (!ValidKey(key)) return ERROR_INVALID_HANDLE;
    if (!Allowed(key, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    std::shared_ptr<const rs::Store> store;
    const rs::Key* k = nullptr;
    const LONG rc = LoadKey(key, &store, &k);
    if (rc != ERROR_SUCCESS) return rc;
    // The index counts the children as loaded by this call, not a list fixed when the enumeration
    // began, so adding or deleting keys between calls can shift it.
    if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = k->children[index]->name;
    // For the name "Soft" a size of 4 is too small, and *nameSize becomes 5, terminator included.
    // On success it becomes 4, without the terminator, so a loop must set it again before each
    // call.
    if (n.size() + 1 > *nameSize) {
        *nameSize = static_cast<DWORD>(n.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<DWORD>(n.size());
    if (cls && clsSize && *clsSize) cls[0] = 0;
    if (clsSize) *clsSize = 0;
    if (lastWrite) std::memset(lastWrite, 0, 8);  // a FILETIME; the store keeps no times
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (IsRoot(key)) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        // The erase decides who deletes: of two closes of one handle, the second finds nothing in
        // the set and gets ERROR_INVALID_HANDLE instead of deleting twice.
        if (Handles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

namespace platform {

namespace {

// One pending change. A kSet uses name, type and data, a kDeleteValue uses name; the other two
// kinds need just root and path.
struct Op {
    enum Kind { kSet, kCreate, kDeleteTree, kDeleteValue } kind;
    rs::Root root;
    std::vector<std::string> path;
    std::string name;
    DWORD type = 0;
    std::string data;
};

// Shared by View and Commit, so queries follow the same rules as the final write. A missing key is
// no error when deleting, and kSet creates the key it needs.
void Apply(const Op& op, rs::Store* s) {
    switch (op.kind) {
        case Op::kSet:
            s->Create(op.root, op.path, nullptr)->SetValue(op.name, op.type, op.data);
            break;
        case Op::kCreate:
            s->Create(op.root, op.path, nullptr);
            break;
        case Op::kDeleteTree:
            // A root is emptied, not removed, since it has no parent to be taken from. This test
            // also makes end() - 1 in the next branch valid.
            if (op.path.empty()) {
                s->roots[op.root].children.clear();
                s->roots[op.root].values.clear();
            } else if (rs::Key* p = s->Find(op.root, {op.path.begin(), op.path.end() - 1})) {
                p->RemoveChild(op.path.back());
            }
            break;
        case Op::kDeleteValue:
            if (rs::Key* k = s->Find(op.root, op.path)) k->RemoveValue(op.name);
            break;
    }
}

}  // namespace

// Collects the changes in call order; none reaches the store before Commit. The order matters:
// DeleteTree and then SetString on one key leaves that key with the new value, while the reverse
// leaves no key.
struct RegistryTransaction::Impl {
    std::vector<Op> ops;
    LONG error = ERROR_SUCCESS;  // a path that names no key of the store

    void Add(Op::Kind kind, const std::string& keyPath, const std::string& name, DWORD type,
             std::string data) {
        Op op{kind, rs::kClassesRoot, {}, name, type, std::move(data)};
        if (!rs::SplitFullPath(keyPath, &op.root, &op.path)) {
            // The setters return nothing, so a bad path is remembered here instead. The error
            // stays set and makes Commit refuse the whole batch.
            error = ERROR_INVALID_PARAMETER;
            return;
        }
        ops.push_back(std::move(op));
    }
    // The store as it would be after the pending operations.
    bool View(rs::Store* s) const {
        // Loads into the caller's own Store, so applying the pending operations changes only that
        // copy.
        if (rs::Load(s) != ERROR_SUCCESS) return false;
        for (const Op& op : ops) Apply(op, s);
        return true;
    }
};

RegistryTransaction::RegistryTransaction() : impl_(new Impl) {}
RegistryTransaction::~RegistryTransaction() { delete impl_; }

void RegistryTransaction::SetString(const std::string& keyPath, const std::string& name,
                                    const std::string& value) {
    impl_->Add(Op::kSet, keyPath, name, REG_SZ, value);
}

void RegistryTransaction::SetDword(const std::string& keyPath, const std::string& name, DWORD value) {
    // The four bytes are stored as they lie in memory, in the machine's byte order.
    impl_->Add(Op::kSet, keyPath, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4));
}

void RegistryTransaction::CreateKey(const std::string& keyPath) {
    impl_->Add(Op::kCreate, keyPath, {}, 0, {});
}

void RegistryTransaction::DeleteTree(const std::string& keyPath) {
    impl_->Add(Op::kDeleteTree, keyPath, {}, 0, {});
}

void RegistryTransaction::DeleteValue(const std::string& keyPath, const std::string& name) {
    impl_->Add(Op::kDeleteValue, keyPath, name, 0, {});
}

bool RegistryTransaction::KeyExists(const std::string& keyPath) const {
    rs::Root root;
    std::vector<std::string> path;
    rs::Store s;
    if (!rs::SplitFullPath(keyPath, &root, &path) || !impl_->View(&s)) return false;
    return s.Find(root, path) != nullptr;
}

bool RegistryTransaction::GetString(const std::string& keyPath, const std::string& name,
                                    std::string* value) const {
    rs::Root root;
    std::vector<std::string> path;
    rs::Store s;
    if (!rs::SplitFullPath(keyPath, &root, &path) || !impl_->View(&s)) return false;
    rs::Key* k = s.Find(root, path);
    const rs::Value* v = k ? k->FindValue(name) : nullptr;
    // A value of another type counts as missing. The text comes without the terminator that
    // RegQueryValueExA adds, and a null value pointer turns the call into a test for existence.
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return false;
    if (value) *value = v->data;
    return true;
}

LONG RegistryTransaction::Commit() {
    if (impl_->error != ERROR_SUCCESS) return impl_->error;
    // All operations run inside one Update, on the store as it is then, which may differ from what
    // KeyExists or GetString saw earlier.
    const LONG rc = rs::Update([this](rs::Store* s) -> LONG {
        for (const Op& op : impl_->ops) Apply(op, s);
        return ERROR_SUCCESS;
    });
    // After a failure the operations are kept, so Commit can be called again; after a success they
    // are cleared, so a second Commit does not repeat them.
    if (rc == ERROR_SUCCESS) impl_->ops.clear();
    return rc;
}

}  // namespace platform
