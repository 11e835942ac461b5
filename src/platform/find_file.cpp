// Directory searches. The listing is read once by FindFirstFileA and sorted
// ("." and ".." first, then by name ignoring case), so the order does not
// depend on the file system; each entry is examined when it is reported.
//
// Times: last write is st_mtime, last access st_atime, creation the birth
// time where the file system records one (statx), else st_ctime.
#include "platform/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/file_stat.h"

namespace {

inline bool IsSep(char c) { return c == '\\' || c == '/'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Only ASCII letters fold. Bytes of 0x80 and above pass unchanged, so accented letters match only
// in the exact same bytes.
inline unsigned char Fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Bytes of the UTF-8 character at s (1 for an ASCII or ill-formed byte).
std::size_t CharLength(const unsigned char* s) {
    // A byte that cannot start a well-formed sequence (a continuation byte, 0xC0, 0xC1, or above
    // 0xF4) falls through all three ranges and keeps n at 1.
    const unsigned char c = *s;
    std::size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4;
    // The terminating NUL fails the continuation test as well, so a sequence cut off by the end of
    // the string counts as one byte and nothing after the NUL is read.
    for (std::size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 1;
    return n;
}

// "*" any run, "?" one character; letters compare ignoring ASCII case.
bool Glob(const unsigned char* p, const unsigned char* s) {
    // Backtracks without recursion: only the latest "*" is remembered, as the pattern position
    // after it and the text position where its run ends. A mismatch lengthens that run by one
    // character and retries from there. For "*ab" against "aab" the star first takes nothing, "b"
    // fails on the second "a", the run grows to "a", and "ab" then matches the rest.
    const unsigned char* starP = nullptr;
    const unsigned char* starS = nullptr;
    while (*s) {
        // Tested before the literal comparison, so a star in the pattern stays a wildcard even
        // when the name itself contains "*" at that place.
        if (*p == '*') {
            starP = ++p;
            starS = s;
        } else if (*p == '?') {
            ++p;
            // Steps over the whole character, so one "?" matches a two-byte letter instead of half
            // of it.
            s += CharLength(s);
        } else if (*p && Fold(*p) == Fold(*s)) {
            ++p;
            ++s;
        } else if (starP) {
            p = starP;
            // The run grows by whole characters too; a retry from the middle of one would let "?"
            // count its leftover bytes separately.
            starS += CharLength(starS);
            s = starS;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // The name is used up here. Trailing stars may stand for nothing, but any other pattern text
    // left over means the name is too short.
    return *p == 0;
}

// As Windows: a trailing ".*" also matches a name without that dot, so
// "*.*" matches every name.
bool MatchPattern(const std::string& pattern, const char* name) {
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    // The full pattern goes first, so "*.*" takes "a.txt" here. "README" has no dot and fails,
    // then matches below once the pattern is shortened to "*".
    if (Glob(reinterpret_cast<const unsigned char*>(pattern.c_str()), n)) return true;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
        const std::string shorter = pattern.substr(0, pattern.size() - 2);
        return Glob(reinterpret_cast<const unsigned char*>(shorter.c_str()), n);
    }
    return false;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder stands for the current directory, and the bare name then resolves relative
    // to it.
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Stops at one character, so "/" stays "/" and does not turn into an empty path.
std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Fills the record for one entry; symlinks report their target, a link
// whose target is gone reports the link itself. False when it vanished.
bool FillEntry(const std::string& path, const std::string& name, WIN32_FIND_DATAA* data) {
    struct statx sx;
    bool ok = false, noStatx = false;
    // The first pass follows a symlink; the second, reached only when the first fails, describes
    // the link itself.
    for (int flags : {0, AT_SYMLINK_NOFOLLOW}) {
        if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            ok = true;
            break;
        }
        if (errno == ENOSYS || errno == EPERM) noStatx = true;  // old kernels, some sandboxes
    }
    if (!ok) {
        // No call comes between the failed statx and this return, so errno still holds its reason,
        // which FindFirstFileA turns into an error code.
        if (!noStatx) return false;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return false;
        // Clearing the structure leaves stx_mask at 0, so the birth time test below fails and the
        // creation time comes from stx_ctime on this route.
        std::memset(&sx, 0, sizeof sx);
        sx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
        sx.stx_size = static_cast<std::uint64_t>(st.st_size);
        sx.stx_atime = {st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec), 0};
        sx.stx_mtime = {st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), 0};
        sx.stx_ctime = {st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec), 0};
    }
    // The clearing also supplies the terminator of cFileName, the zero size of folders and the
    // empty alternate name; none of these is set later.
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = platform::AttributesFromMode(sx.stx_mode);
    const auto& birth = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    data->ftCreationTime = platform::FileTimeFromUnix(birth.tv_sec, birth.tv_nsec);
    data->ftLastAccessTime = platform::FileTimeFromUnix(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    data->ftLastWriteTime = platform::FileTimeFromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    if (!S_ISDIR(sx.stx_mode)) {
        // The 64-bit size is split in halves: 5 GiB is 0x140000000, giving high 1 and low
        // 0x40000000.
        data->nFileSizeHigh = static_cast<DWORD>(sx.stx_size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(sx.stx_size & 0xFFFFFFFFu);
    }
    // At most 259 bytes are copied, which keeps the last byte of the field as terminator.
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(MAX_PATH - 1));
    std::memcpy(data->cFileName, name.data(), n);
    return true;
}

// State of one search: the matching names gathered at the start and a cursor that only moves
// forward. An empty list is a search already at its end, which is how a hit on a plain name is
// represented.
class FindObject final : public platform::KernelObject {
public:
    FindObject(std::string folder, std::vector<std::string> names)
        : folder_(std::move(folder)), names_(std::move(names)) {}
    int Kind() const override { return platform::kKindFind; }

    // The next entry that still exists, or false at the end.
    bool Next(WIN32_FIND_DATAA* data) {
        while (next_ < names_.size()) {
            // The cursor moves before the entry is examined, so a name that has vanished is
            // skipped and not tried again.
            const std::string& name = names_[next_++];
            if (FillEntry(JoinPath(folder_, name), name, data)) return true;
        }
        return false;
    }

private:
    std::string folder_;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

HANDLE Fail(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

bool NameLess(const std::string& a, const std::string& b) {
    // The two dot names rank ahead of everything else, otherwise names such as "!a" would sort
    // before them.
    const auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i])),
                            y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    // With equal folded text up to the shorter length, the shorter name comes first. Names
    // differing only in case, like "A" and "a", fall to the byte comparison, so the order never
    // depends on how the folder listed them.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

// Takes one of two routes. A last component without wildcards is looked up directly; one with
// wildcards makes the folder be listed, filtered and sorted. Either way the first record is filled
// before a handle exists.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
    if (!pattern || !data) return Fail(ERROR_INVALID_PARAMETER);
    const std::string raw(pattern);
    std::size_t split = std::string::npos;
    // The split point lies just after the last separator: "C:\dir\*.txt" splits at 7 into
    // "C:\dir\" and "*.txt".
    for (std::size_t i = raw.size(); i > 0; --i)
        if (IsSep(raw[i - 1])) {
            split = i;
            break;
        }
    const bool drive = raw.size() >= 2 && IsLetter(raw[0]) && raw[1] == ':';
    // Without a separator a drive prefix still counts as the folder, so "C:*.txt" becomes "C:" and
    // "*.txt".
    if (split == std::string::npos) split = drive ? 2 : 0;
    const std::string folderRaw = raw.substr(0, split);
    const std::string last = raw.substr(split);
    // A name ending in a separator names no entry.
    if (last.empty()) return Fail(ERROR_FILE_NOT_FOUND);

    if (!HasWildcard(last)) {
        std::string path;
        if (!platform::TranslatePath(pattern, &path)) return INVALID_HANDLE_VALUE;
        const std::size_t slash = path.rfind('/');
        // The reported name comes from the translated path, so it carries the spelling the
        // translation settled on, not necessarily the caller's.
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!FillEntry(path, name, data)) return Fail(platform::PathErrorFromErrno(path, errno));
        // The only match is already in the caller's record; the empty list makes the next
        // FindNextFileA report the end.
        return platform::MakeHandle(new FindObject(std::string(), {}));
    }

    std::string folder;
    if (!folderRaw.empty() && !platform::TranslatePath(folderRaw.c_str(), &folder))
        return INVALID_HANDLE_VALUE;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
    // The root of a drive (or of the file system) has no "." and "..".
    bool root = StripSlashes(folder) == "/";
    std::string driveRoot;
    if (drive && platform::TranslatePath(raw.substr(0, 2).c_str(), &driveRoot))
        root = root || StripSlashes(folder) == StripSlashes(driveRoot);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const bool dots = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
        if (dots && root) continue;
        if (MatchPattern(last, e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), NameLess);
    // The object belongs to this function until MakeHandle takes it over, hence the delete when no
    // listed entry can be reported.
    auto* obj = new FindObject(folder, std::move(names));
    if (!obj->Next(data)) {
        delete obj;
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    return platform::MakeHandle(obj);
}

BOOL FindNextFileA(HANDLE h, WIN32_FIND_DATAA* data) {
    // The kind is checked before the cast; a handle of another kind comes back as null and never
    // reaches FindObject code.
    auto* obj = static_cast<FindObject*>(platform::HandleObject(h, platform::kKindFind));
    if (!obj) return FALSE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The cursor stays at the end, so further calls keep failing in the same way.
    if (!obj->Next(data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // The kind check keeps this call from closing a handle that belongs to something other than a
    // search.
    if (!platform::HandleObject(h, platform::kKindFind)) return FALSE;
    return CloseHandle(h);
}
