#!/bin/sh
# readme_example.sh BUILD SOURCE WORK: see CMakeLists.txt beside it.
set -eu
build=$1 src=$2 work=$3
fail() { echo "readme_example: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/pc" "$work/cmake"
stage=$work/stage
prefix=/opt/vtlqro
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    fail "cmake --install failed (see $work/install.log)"
root=$stage$prefix
pcfile=$(find "$root" -name vtlqro.pc)
[ -n "$pcfile" ] || fail "no vtlqro.pc installed"
libdir=$(dirname "$(dirname "$pcfile")")
for f in "$libdir/libvtlqro.so" "$libdir/libvtlqro-client.so" "$libdir/cmake/vtlqro/vtlqroConfig.cmake" \
         "$root/include/vtlqro/vtlqro.h" "$root/include/vtlqro/client.h" \
         "$root/bin/vtlqro-probe" "$root/bin/vtlqro-regsvr" \
         "$root/share/man/man1/vtlqro-probe.1" "$root/share/man/man1/vtlqro-regsvr.1"; do
    [ -e "$f" ] || fail "not installed: $f"
done
for lib in vtlqro vtlqro-client; do
    readelf -d "$libdir/lib$lib.so" | grep -q "Library soname: \[lib$lib.so.1\]" ||
        fail "lib$lib.so has no soname lib$lib.so.1"
done

# The client runtime exports its calls and nothing else.
nm -D --defined-only -C "$libdir/libvtlqro-client.so" | sed 's/^[0-9a-f]* [A-Za-z] //; s/@@.*//' | sort > "$work/exports"
cat > "$work/exports.want" <<'LIST'
CLSIDFromProgID(char16_t const*, GUID*)
CoCreateInstance(GUID const&, IUnknown*, unsigned int, GUID const&, void**)
CoFreeUnusedLibraries()
CoGetClassObject(GUID const&, unsigned int, void*, GUID const&, void**)
CoInitialize(void*)
CoInitializeEx(void*, unsigned int)
CoTaskMemAlloc(unsigned long)
CoTaskMemFree(void*)
CoTaskMemRealloc(void*, unsigned long)
CoUninitialize()
ProgIDFromCLSID(GUID const&, char16_t**)
SysAllocString(char16_t const*)
SysAllocStringByteLen(char const*, unsigned int)
SysAllocStringLen(char16_t const*, unsigned int)
SysFreeString(char16_t*)
SysStringByteLen(char16_t*)
SysStringLen(char16_t*)
VTLQRO_CLIENT_1
LIST
sort "$work/exports.want" | diff "$work/exports" - > "$work/exports.diff" ||
    fail "libvtlqro-client.so exports differ: $(cat "$work/exports.diff")"

# The blocks of the README that follow an "example:" marker, as written.
block() {
    awk -v marker="<!-- example: $1 -->" '
        $0 == marker { take = 1; next }
        take && /^```/ { if (open) exit; open = 1; next }
        take && open { print }' "$src/README.md"
}
block mpeg-rate.cpp > "$work/pc/mpeg-rate.cpp"
cp "$work/pc/mpeg-rate.cpp" "$work/cmake/mpeg-rate.cpp"
block CMakeLists.txt > "$work/cmake/CMakeLists.txt"
[ -s "$work/pc/mpeg-rate.cpp" ] && [ -s "$work/cmake/CMakeLists.txt" ] || fail "README example not found"

# The README's pkg-config command line, run as it stands against the stage.
command=$(grep -m1 '^    g++ .*pkg-config --cflags --libs vtlqro' "$src/README.md" | sed 's/^    //')
[ -n "$command" ] || fail "README names no pkg-config build command"
(cd "$work/pc" && export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" && eval "$command") ||
    fail "the pkg-config build failed: $command"
(cmake -S "$work/cmake" -B "$work/cmake/build" -G Ninja -DCMAKE_PREFIX_PATH="$root" > "$work/cmake.log" &&
 cmake --build "$work/cmake/build" >> "$work/cmake.log") || fail "the find_package build failed (see $work/cmake.log)"

# Register the staged module in a store of this test's own and run both
# the way the README says: the pkg-config build with the README's
# LD_LIBRARY_PATH line (the stage is outside the loader's folders), the
# CMake build as it is.
export VTLQRO_REGISTRY="$work/registry.reg"
"$root/bin/vtlqro-regsvr" "$libdir/libvtlqro.so" > /dev/null
unset LD_LIBRARY_PATH
run=$(grep -m1 '^    LD_LIBRARY_PATH=.*\./mpeg-rate song\.mp3$' "$src/README.md" | sed 's/^    //; s/ song\.mp3$//')
[ -n "$run" ] || fail "README names no LD_LIBRARY_PATH line to run the pkg-config build"
# Without it the program does not start: the README's advice is needed.
if (cd "$work/pc" && ./mpeg-rate "$src/samples/tone.mp3") > /dev/null 2>&1; then
    fail "the pkg-config build started without LD_LIBRARY_PATH; the stage is in the loader's path?"
fi
want="44100 Hz, 2 channels, 64000 bit/s, 2.063 s"
for how in pc cmake; do
    if [ $how = pc ]; then exe="$work/pc/mpeg-rate" command="$run"; else exe="$work/cmake/build/mpeg-rate" command="build/mpeg-rate"; fi
    readelf -d "$exe" | grep -q 'Shared library: \[libvtlqro-client.so.1\]' || fail "$exe does not link the client runtime"
    if readelf -d "$exe" | grep -q 'Shared library: \[libvtlqro.so'; then fail "$exe links the module"; fi
    got=$(cd "$work/$how" && export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" && eval "$command \"\$src/samples/tone.mp3\"") ||
        fail "$exe failed: $command"
    [ "$got" = "$want" ] || fail "$exe printed '$got', not '$want'"
    # A file that is no MPEG audio is an error with a reason.
    if (cd "$work/$how" && export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" && eval "$command \"\$src/samples/picture.png\"") 2> "$work/err"; then
        fail "$exe took a PNG"
    fi
    grep -q 'QueryInterface(IVTLMPEGAdo)' "$work/err" || fail "$exe: no reason for a PNG"
done
"$root/bin/vtlqro-probe" --json "$src/samples/tone.mp3" | grep -q '"dwSamplesPerSec": 44100' ||
    fail "the installed vtlqro-probe does not read the sample"
echo "readme_example: installed, built twice and ran"
