/*
 * Answers Windows token and SID queries from the privileges of the Linux process. A caller opens a
 * token, asks GetTokenInformation for its groups and compares them by EqualSid with a SID from
 * AllocateAndInitializeSid. The token itself holds no data: the group list is built on each query,
 * so it reflects the privileges and the test override of that moment.
 */
#include "platform/disc_security.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/kernel_object.h"

namespace {

// -1 asks the system; 0 and 1 are fixed answers that IsAdministrator returns without a system
// call.
std::atomic<int> gAdminOverride{-1};

bool HasRawIoCapability() {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2] = {};
    // Version 3 of the call fills two 32-bit words per capability set, hence data[2]; pid 0 means
    // the calling thread.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_SYS_RAWIO / 32].effective >> (CAP_SYS_RAWIO % 32)) & 1;
}

bool IsAdministrator() {
    int o = gAdminOverride.load();
    if (o >= 0) return o == 1;
    return ::geteuid() == 0 || HasRawIoCapability();
}

// Carries no state. Its type alone lets the dynamic_cast in GetTokenInformation tell a token from
// other objects of kKindOther.
class TokenObject : public platform::KernelObject {
public:
    int Kind() const override { return platform::kKindOther; }
};

// Layout: revision, count, 6 authority bytes, then 4 bytes per sub-authority. {32, 544} gives 8 +
// 4 * 2 = 16 bytes.
std::vector<BYTE> MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> subs) {
    std::vector<BYTE> sid(8 + 4 * subs.size());
    sid[0] = 1;  // revision
    sid[1] = static_cast<BYTE>(subs.size());
    std::memcpy(&sid[2], authority.Value, 6);
    std::size_t i = 8;
    for (DWORD s : subs) {
        std::memcpy(&sid[i], &s, 4);
        i += 4;
    }
    return sid;
}

std::size_t SidLength(const BYTE* sid) { return 8 + 4 * std::size_t{sid[1]}; }

}  // namespace

BOOL OpenProcessToken(HANDLE, DWORD access, HANDLE* token) {
    if (!token || (access & TOKEN_QUERY) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = platform::MakeHandle(new TokenObject);
    return *token != nullptr && *token != INVALID_HANDLE_VALUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* info, DWORD length,
                         DWORD* returnLength) {
    if (!dynamic_cast<TokenObject*>(platform::HandleObject(token, platform::kKindOther))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cls != TokenGroups) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::vector<BYTE>> sids;
    sids.push_back(MakeSid(SECURITY_WORLD_SID_AUTHORITY, {0}));
    sids.push_back(MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
    if (IsAdministrator())
        sids.push_back(
            MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
    // The buffer holds the group array first and the SID bytes behind it. With 8-byte pointers an
    // administrator needs 8 + 3 * 16 = 56 bytes of head plus 12 + 16 + 16 of SIDs, 100 in all.
    const std::size_t head = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    std::size_t need = head;
    for (auto& s : sids) need += s.size();
    // Set before the size check, so a first call with a null buffer learns the size to allocate.
    if (returnLength) *returnLength = static_cast<DWORD>(need);
    if (!info || length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* groups = static_cast<TOKEN_GROUPS*>(info);
    groups->GroupCount = static_cast<DWORD>(sids.size());
    BYTE* next = static_cast<BYTE*>(info) + head;
    for (std::size_t i = 0; i < sids.size(); ++i) {
        std::memcpy(next, sids[i].data(), sids[i].size());
        // Points into the caller's own buffer: it is valid only as long as that buffer and must
        // not go to FreeSid.
        groups->Groups[i].Sid = next;
        groups->Groups[i].Attributes = SE_GROUP_ENABLED;
        next += sids[i].size();
    }
    return TRUE;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1,
                              DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    if (!authority || !sid || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // Comes from malloc because FreeSid releases it with free. A count of 0 is accepted and gives
    // the bare 8-byte header.
    auto* p = static_cast<BYTE*>(std::malloc(8 + 4 * std::size_t{count}));
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p[0] = 1;
    p[1] = count;
    std::memcpy(p + 2, authority->Value, 6);
    std::memcpy(p + 8, subs, 4 * std::size_t{count});
    *sid = p;
    return TRUE;
}

BOOL EqualSid(PSID a, PSID b) {
    if (!a || !b) return FALSE;
    auto* x = static_cast<const BYTE*>(a);
    auto* y = static_cast<const BYTE*>(b);
    // The lengths are compared first, so memcmp stays inside both SIDs.
    return SidLength(x) == SidLength(y) && std::memcmp(x, y, SidLength(x)) == 0;
}

PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

namespace platform {
void SetAdministratorOverrideForTesting(int state) { gAdminOverride.store(state < 0 ? -1 : state != 0); }
}  // namespace platform
