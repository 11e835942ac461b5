// The processor's CPUID instruction, read-only.
#pragma once

#include <vtlqro/vtlbase.h>

namespace platform {

// True when the CPUID instruction exists (always on x86-64).
bool CpuidAvailable();
// regs: EAX, EBX, ECX, EDX of the leaf (sub-leaf 0). All zero where the
// processor has no CPUID.
void Cpuid(DWORD leaf, DWORD regs[4]);
// Number of processors this process may run on, and on the machine.
int ProcessCpuCount();
int SystemCpuCount();

}  // namespace platform
