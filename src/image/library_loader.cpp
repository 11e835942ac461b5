#include "image/library_loader.h"

#include <dlfcn.h>

void* OpenLibrary(const char* soname) {
    // Its own dependencies resolve now; its symbols stay out of the global
    // scope, where a client's copy of the same library may live.
    return soname ? dlopen(soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* LibrarySymbol(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}
