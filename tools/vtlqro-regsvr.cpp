// vtlqro-regsvr [-u] MODULE: registers (or with -u unregisters) an
// in-process server in the registration store that VTLQRO_REGISTRY names,
// or the user's default store. --help and --version answer without loading
// anything.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <vtlqro/client.h>
#include <vtlqro/vtlbase.h>

#include "hresult_names.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace {

const char* HresultName(HRESULT hr) {
    if (const char* name = KnownHresultName(hr)) return name;
    // Win32 errors carried in an HRESULT (for example a store that could
    // not be written).
    if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) return "a Win32 error";
    return "unknown code";
}

const char kUsage[] =
    "usage: vtlqro-regsvr [-u] MODULE\n"
    "       vtlqro-regsvr --help | --version\n";

const char kHelp[] =
    "\n"
    "Loads MODULE (the file named, never one found through the loader's search path)\n"
    "and calls its DllRegisterServer entry point, which writes its classes into the\n"
    "registration store: $VTLQRO_REGISTRY, by default ~/.config/vtlqro/registry.reg.\n"
    "\n"
    "  -u         call DllUnregisterServer instead: remove what the module registered\n"
    "  -h, --help this text\n"
    "  --version  the version of the tool\n"
    "\n"
    "Exit status: 0 the entry point succeeded, 1 the module could not be loaded or\n"
    "the entry point failed, 2 a wrong command line. See vtlqro-regsvr(1).\n";

int Usage(const char* why) {
    std::fprintf(stderr, "vtlqro-regsvr: %s\n%s", why, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::printf("%s%s", kUsage, kHelp);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vtlqro-regsvr (vtlqro) %s\n", VTLQRO_VERSION);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-u") == 0 && !module)
            unregister = true;
        else if (a[0] == '-' && !module)  // a module of such a name is given as ./-name
            return Usage((std::string("unknown option ") + a).c_str());
        else if (!module)
            module = a;
        else
            return Usage("one MODULE only");
    }
    if (!module || !*module) return Usage("no MODULE given");

    // The argument names a file: load exactly that file, never a library of
    // the same name found through the loader's search path.
    std::error_code ec;
    const std::string path = std::filesystem::absolute(module, ec).lexically_normal().string();
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    CoInitialize(nullptr);
    HMODULE h = LoadLibraryA(ec ? module : path.c_str());
    if (!h) {
        std::fprintf(stderr, "vtlqro-regsvr: cannot load %s: %s\n", path.c_str(),
                     platform::LastModuleError());
        CoUninitialize();
        return 1;
    }
    auto fn = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(h, entry));
    if (!fn) {
        std::fprintf(stderr, "vtlqro-regsvr: %s has no %s entry point\n", path.c_str(), entry);
        FreeLibrary(h);
        CoUninitialize();
        return 1;
    }
    const HRESULT hr = fn();
    if (SUCCEEDED(hr)) {
        std::printf("%s in %s succeeded.\n", entry, path.c_str());
        std::printf("Registration store: %s\n", platform::RegistryPath().c_str());
    } else {
        std::fprintf(stderr, "%s in %s failed: 0x%08X (%s).\n", entry, path.c_str(),
                     static_cast<unsigned>(hr), HresultName(hr));
    }
    FreeLibrary(h);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
