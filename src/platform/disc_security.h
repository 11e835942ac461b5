// The process-token queries the drive access code uses to decide whether
// the process may send raw SCSI commands. A Linux process belongs to the
// built-in Administrators alias (S-1-5-32-544) when its effective uid is 0
// or it holds CAP_SYS_RAWIO (what SG_IO pass-through of any command needs).
#pragma once

#include <vtlqro/vtlbase.h>

#include "platform/files.h"

typedef void* PSID;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
inline constexpr DWORD DOMAIN_ALIAS_RID_USERS = 545;

inline constexpr DWORD TOKEN_QUERY = 0x0008;
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
inline constexpr DWORD SE_GROUP_ENABLED = 0x4;

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// TokenGroups only; ERROR_INSUFFICIENT_BUFFER with the size needed when the
// buffer is too small.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, void* info, DWORD length,
                         DWORD* returnLength);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1,
                              DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
BOOL EqualSid(PSID a, PSID b);
PSID FreeSid(PSID sid);

namespace platform {
// Test-only: -1 asks the system, 0 and 1 answer "not administrator" and
// "administrator" regardless of the process's privileges.
void SetAdministratorOverrideForTesting(int state);
}  // namespace platform
