/*
 * Reads CPUID leaves and counts processors, falling back to the machine's online count when the
 * process's affinity cannot be read.
 */
#include "platform/cpu.h"

#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

bool CpuidAvailable() {
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

void Cpuid(DWORD leaf, DWORD regs[4]) {
    // Cleared first, so an unsupported leaf or another architecture leaves zeros.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_count answers 0 for a leaf above the highest of its range.
    if (__get_cpuid_count(leaf, 0, &a, &b, &c, &d)) {
        regs[0] = a;
        regs[1] = b;
        regs[2] = c;
        regs[3] = d;
    }
#else
    (void)leaf;
#endif
}

int ProcessCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails, for one, when the kernel's mask is larger than cpu_set_t.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return SystemCpuCount();
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

int SystemCpuCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace platform
