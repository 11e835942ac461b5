// The JPEG and EXIF libraries are opened by name the first time a picture
// needs them, not when the module is loaded: a process that reads no JPEG
// maps neither library and pays none of their relocations. Each caller
// keeps what it opened for the life of the process. Internal to the image
// library.
#pragma once

// The library of that name, or null when it cannot be opened.
void* OpenLibrary(const char* soname);
// The library's entry point `name`, or null.
void* LibrarySymbol(void* library, const char* name);

// `*entry` := the entry point `name`; false when the library has none.
template <class Function>
bool FindEntry(void* library, const char* name, Function** entry) {
    *entry = reinterpret_cast<Function*>(LibrarySymbol(library, name));
    return *entry != nullptr;
}
