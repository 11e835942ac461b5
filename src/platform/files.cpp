/*
 * Implements the Win32 file calls on top of Linux descriptors. CreateFileA sends device names to
 * the registered opener and other paths through TranslatePath, which replaces a drive letter with
 * the folder behind it. Either way the resulting KernelObject is entered in a shared table, and
 * its address is the handle. Later calls look the handle up with HandleObject and hand the work to
 * the object's virtual methods, until CloseHandle removes and deletes it. The table and the opener
 * have a mutex each, held for the access to them and not during file I/O.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/cda_tracks.h"
#include "platform/disc_emulated.h"
#include "platform/drives.h"
#include "platform/file_stat.h"
#include "platform/mbstring.h"
#include "platform/mount_points.h"

namespace platform {
namespace {

// Live handles, so a stale, doubly closed or foreign handle is refused
// instead of being dereferenced.
std::mutex g_handleMutex;
// Allocated once and never freed, so handles can still be closed while static objects are
// destroyed at exit. Callers hold g_handleMutex.
std::unordered_set<KernelObject*>& Handles() {
    static auto* handles = new std::unordered_set<KernelObject*>();
    return *handles;
}

std::mutex g_openerMutex;
// Never freed, like the handle table; callers hold g_openerMutex.
DeviceOpener& Opener() {
    static auto* opener = new DeviceOpener();
    return *opener;
}

inline bool IsSep(char c) { return c == '\\' || c == '/'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A regular file (or anything else open() gives us that is not a folder).
class FileObject final : public KernelObject {
public:
    // Takes ownership of fd: the destructor closes it, so the caller must not.
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override { ::close(fd_); }
    int Kind() const override { return kKindFile; }

    BOOL Read(void* buf, DWORD count, DWORD* done) override {
        auto* p = static_cast<unsigned char*>(buf);
        DWORD total = 0;
        // read may deliver less than asked for, so the loop goes on until count is reached or the
        // file ends. Each request is capped at 1 GiB because count can be close to 4 GiB, more
        // than Linux transfers in one call.
        while (total < count) {
            const std::size_t chunk = std::min<std::size_t>(count - total, 1u << 30);
            const ssize_t n = ::read(fd_, p + total, chunk);
            if (n < 0) {
                // A signal arrived before any data was transferred; total is unchanged, so the
                // same request is repeated.
                if (errno == EINTR) continue;
                if (done) *done = total;
                SetLastError(Win32ErrorFromErrno(errno));
                return FALSE;
            }
            // End of file is a success with a short count: asking for 100 bytes when 40 are left
            // returns TRUE with 40 in done.
            if (n == 0) break;
            total += static_cast<DWORD>(n);
        }
        if (done) *done = total;
        return TRUE;
    }

    // Continues after a partial write, so TRUE means that all count bytes were taken. On an error,
    // done holds what was written before it.
    BOOL Write(const void* buf, DWORD count, DWORD* done) override {
        const auto* p = static_cast<const unsigned char*>(buf);
        DWORD total = 0;
        while (total < count) {
            const std::size_t chunk = std::min<std::size_t>(count - total, 1u << 30);
            const ssize_t n = ::write(fd_, p + total, chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (done) *done = total;
                SetLastError(Win32ErrorFromErrno(errno));
                return FALSE;
            }
            total += static_cast<DWORD>(n);
        }
        if (done) *done = total;
        return TRUE;
    }

    // Works out the absolute target before moving, so a refused seek leaves the position where it
    // was. In a 10-byte file, origin 2 with offset -4 goes to 6, while -11 fails with
    // ERROR_NEGATIVE_SEEK.
    bool Seek(std::int64_t offset, int origin, std::int64_t* newPos) override {
        std::int64_t base = 0;
        if (origin == 1) {
            const off_t cur = ::lseek(fd_, 0, SEEK_CUR);
            if (cur < 0) return FailErrno();
            base = cur;
        } else if (origin == 2) {
            if (!Size(&base)) return false;
        } else if (origin != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::int64_t target;
        if (__builtin_add_overflow(base, offset, &target)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (target < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return false;
        }
        // A target past the end is accepted and does not change the size; a later write there
        // extends the file.
        const off_t pos = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
        if (pos < 0) return FailErrno();
        if (newPos) *newPos = pos;
        return true;
    }

    bool Size(std::int64_t* size) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return FailErrno();
        *size = st.st_size;
        return true;
    }

private:
    // Call it straight after the failed system call, before anything else can change errno.
    static bool FailErrno() {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    int fd_;
};

// "\\.\X:" (either separator, any case): the device of a drive letter.
// Returns 1 with the letter for that form, -1 for another name in the
// device namespace, 0 for an ordinary path.
int DevicePath(const char* p, char* letter) {
    // The tests run left to right and stop at the first mismatch, so a short string is never read
    // past its terminator. "\\.\d:" gives 1 and 'D'; "\\.\d:\x" gives -1, since the name must end
    // after the colon.
    if (!(IsSep(p[0]) && IsSep(p[1]) && p[2] == '.' && IsSep(p[3]))) return 0;
    if (IsLetter(p[4]) && p[5] == ':' && p[6] == 0) {
        *letter = Fold(p[4]);
        return 1;
    }
    return -1;
}

HANDLE FailHandle(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

DWORD AttributesFromMode(mode_t mode) {
    if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD a = FILE_ATTRIBUTE_ARCHIVE;
    // Looks at the permission bits alone, not at what this process may do: 0444 is read-only,
    // while 0644 is not, even if the file belongs to another user.
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

DWORD PathErrorFromErrno(const std::string& path, int err) {
    if (err != ENOENT) return Win32ErrorFromErrno(err);
    // Trailing slashes go first, so that "/a/b/" is judged by its parent "/a" and not by itself.
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // relative to the current folder
    // For an entry directly in the root the slash itself is kept, as an empty name could not be
    // looked up.
    folder.resize(slash == 0 ? 1 : slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

bool FindEntryNoCase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        // any guards the comparison, because until the first match found may still hold the
        // caller's old text.
        if (EqualsNoCaseAscii(name, e->d_name) && (!any || std::strcmp(e->d_name, found->c_str()) < 0)) {
            *found = e->d_name;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

// On failure the last error is set and out is left as it was. A result may still name something
// that does not exist, which callers need for creating files.
bool TranslatePath(const char* path, std::string* out) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Without a drive letter only the separators change: "a\b" becomes "a/b", with no case
    // matching and no handling of "..".
    if (!(p.size() >= 2 && IsLetter(p[0]) && p[1] == ':')) {
        *out = std::move(p);
        return true;
    }
    DriveMapping m = LookupDrive(p[0]);
    try {
        std::string tracks;
        // Asked before the mapping's kind is considered, so a track folder takes precedence over
        // whatever the letter is mapped to.
        if (CdaTrackFolder(p[0], &tracks)) {
            m = DriveMapping{DriveKind::Folder, tracks};  // an audio CD shows its TrackNN.cda files
        } else if (m.kind == DriveKind::Emulated) {
            // An emulated drive shows the folder its medium's description names.
            std::string folder;
            if (EmulatedDriveFolder(p[0], &folder)) m = DriveMapping{DriveKind::Folder, folder};
        } else if (m.kind == DriveKind::Device) {
            // A real drive shows its medium where the system mounted it;
            // without a mount it has no file system, as a drive with no disc.
            std::string folder;
            if (DeviceMountPoint(m.target, &folder)) m = DriveMapping{DriveKind::Folder, folder};
        }
    } catch (...) {
        m = DriveMapping{};  // a medium that cannot be looked at shows no files
    }
    // An Emulated or Device mapping for which no folder was found above still has its old kind and
    // is refused here.
    if (m.kind != DriveKind::Folder) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Components below the drive's root, normalised as Windows does before
    // an open: "." dropped, ".." never climbs above the root.
    std::vector<std::string> parts;
    // Starts right after the colon, so "D:x" and "D:\x" mean the same. "D:\a\..\B\\c" leaves the
    // parts B and c: ".." removes a, and the empty component between the doubled separators is
    // skipped.
    for (std::size_t i = 2; i < p.size();) {
        const std::size_t j = std::min(p.find('/', i), p.size());
        std::string comp = p.substr(i, j - i);
        if (comp == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            parts.push_back(std::move(comp));
        }
        i = j + 1;
    }
    // Optical media names are case-insensitive: take the exact name when it
    // exists, else an entry equal ignoring case; once a component matches
    // nothing, the rest is kept as given (a file about to be created).
    std::string result = m.target;
    bool matching = true;
    for (const std::string& comp : parts) {
        std::string name = comp;
        if (matching) {
            struct stat st;
            // lstat accepts a symbolic link whose target is missing as an existing name. After the
            // first component that matches nothing, lookups stop, since nothing can exist below
            // it.
            if (::lstat(JoinPath(result, comp).c_str(), &st) != 0) {
                std::string found;
                if (FindEntryNoCase(result, comp, &found))
                    name = found;
                else
                    matching = false;
            }
        }
        result = JoinPath(result, name);
    }
    // Keeps the demand that the name be a folder: the system calls refuse a regular file's name
    // with a slash after it.
    if (!parts.empty() && p.back() == '/') result += '/';
    *out = std::move(result);
    return true;
}

// The table's entry makes obj the handle's property: CloseHandle deletes it, so obj must come from
// new and must not be deleted elsewhere.
HANDLE MakeHandle(KernelObject* obj) {
    if (!obj) return FailHandle(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(g_handleMutex);
    Handles().insert(obj);
    return obj;
}

// The pointer is only compared with the table's entries until it is known to be live; Kind is
// called after that. A kind of 0 accepts any object. The lock is released on return, so a handle
// must stay open until the calls using it have finished.
KernelObject* HandleObject(HANDLE h, int kind) {
    auto* obj = static_cast<KernelObject*>(h);
    {
        std::lock_guard<std::mutex> lock(g_handleMutex);
        if (h && h != INVALID_HANDLE_VALUE && Handles().count(obj) && (kind == 0 || obj->Kind() == kind))
            return obj;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

void SetDeviceOpener(DeviceOpener opener) {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    Opener() = std::move(opener);
}

}  // namespace platform

using platform::HandleObject;
using platform::KernelObject;

// Failure is INVALID_HANDLE_VALUE, not null, with the reason in the last error.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* sa, DWORD creation,
                   DWORD flags, HANDLE templ) {
    (void)share;  // sharing is not enforced: Linux has no mandatory locks to map it to
    (void)sa;
    (void)templ;
    if (!path) return platform::FailHandle(ERROR_INVALID_PARAMETER);
    char letter = 0;
    const int device = platform::DevicePath(path, &letter);
    if (device != 0) {
        // The opener is copied under the lock and run without it, so a slow device does not hold
        // up other threads and an opener may itself call SetDeviceOpener.
        platform::DeviceOpener opener;
        {
            std::lock_guard<std::mutex> lock(platform::g_openerMutex);
            opener = platform::Opener();
        }
        // Device names other than a drive letter, and any device name while no opener is set,
        // count as missing.
        if (device < 0 || !opener) return platform::FailHandle(ERROR_FILE_NOT_FOUND);
        KernelObject* obj = nullptr;
        try {
            obj = opener(letter, access);
        } catch (...) {
            return platform::FailHandle(ERROR_GEN_FAILURE);
        }
        if (!obj) return INVALID_HANDLE_VALUE;  // the opener set the last error
        return platform::MakeHandle(obj);
    }
    std::string p;
    if (!platform::TranslatePath(path, &p)) return INVALID_HANDLE_VALUE;
    if (p.empty()) return platform::FailHandle(ERROR_PATH_NOT_FOUND);

    // Specific rights (read data 0x1, write data 0x2, append 0x4) and
    // GENERIC_ALL count like the generic ones.
    const bool rd = (access & (GENERIC_READ | 0x10000000u | 0x1u)) != 0;
    const bool wr = (access & (GENERIC_WRITE | 0x10000000u | 0x2u | 0x4u)) != 0;
    // An access of 0 opens for reading, as do rights not tested above. O_CLOEXEC keeps the
    // descriptor from programs started later with exec.
    int oflags = O_CLOEXEC | O_NOCTTY | (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
    // Matters only when the file is created, and the umask narrows it further. A new 0444 file can
    // still be written through the descriptor that created it.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = -1;
    bool existed = false;
    switch (creation) {
        case CREATE_NEW:
            fd = ::open(p.c_str(), oflags | O_CREAT | O_EXCL, mode);
            break;
        case OPEN_EXISTING:
            fd = ::open(p.c_str(), oflags);
            break;
        case TRUNCATE_EXISTING:
            // O_TRUNC on a descriptor opened only for reading has no defined result, so write
            // access is required.
            if (!wr) return platform::FailHandle(ERROR_INVALID_PARAMETER);
            fd = ::open(p.c_str(), oflags | O_TRUNC);
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: {
            // Open first, create exclusively when missing, so "existed" is
            // exact even when another process creates the file meanwhile.
            const int trunc = creation == CREATE_ALWAYS ? O_TRUNC : 0;
            // If the first open finds nothing and another process then creates the file, the
            // exclusive create fails with EEXIST and the next round opens that file. The limit of
            // 8 ends the loop when the file keeps appearing and vanishing.
            for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
                fd = ::open(p.c_str(), oflags | trunc);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                // Only a missing file is worth creating; any other error is reported as it stands.
                if (errno != ENOENT) break;
                fd = ::open(p.c_str(), oflags | O_CREAT | O_EXCL, mode);
                if (fd < 0 && errno != EEXIST) break;
            }
            break;
        }
        default:
            return platform::FailHandle(ERROR_INVALID_PARAMETER);
    }
    // An O_PATH descriptor needs no read permission on the file. It is enough for fstat, so the
    // size can be queried, but reads through it fail.
    if (fd < 0 && access == 0 && errno == EACCES) fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        const DWORD err = errno == EEXIST ? ERROR_FILE_EXISTS : platform::PathErrorFromErrno(p, errno);
        return platform::FailHandle(err);
    }
    struct stat st;
    // Linux lets a folder be opened for reading, so this has to be checked after the open. Opening
    // one for writing fails with EISDIR, which maps to the same error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Windows opens folders only with backup semantics, which nothing here asks for.
        ::close(fd);
        return platform::FailHandle(ERROR_ACCESS_DENIED);
    }
    HANDLE h = platform::MakeHandle(new platform::FileObject(fd));
    // Success stores a code too: after OPEN_ALWAYS or CREATE_ALWAYS, ERROR_ALREADY_EXISTS tells
    // the caller that the file was there before. It comes last so that no earlier step's code
    // remains.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE h, void* buf, DWORD count, DWORD* done, void* overlapped) {
    // Cleared before any check, so a refused call does not leave an old count behind.
    if (done) *done = 0;
    KernelObject* obj = HandleObject(h);
    if (!obj) return FALSE;
    // Overlapped requests are refused; a null buffer is accepted only with a count of 0.
    if (overlapped || (!buf && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return obj->Read(buf, count, done);
}

BOOL WriteFile(HANDLE h, const void* buf, DWORD count, DWORD* done, void* overlapped) {
    if (done) *done = 0;
    KernelObject* obj = HandleObject(h);
    if (!obj) return FALSE;
    if (overlapped || (!buf && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return obj->Write(buf, count, done);
}

DWORD SetFilePointer(HANDLE h, LONG distLow, LONG* distHigh, DWORD method) {
    KernelObject* obj = HandleObject(h);
    if (!obj) return INVALID_SET_FILE_POINTER;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With distHigh the halves form one signed 64-bit distance. The low half goes through an
    // unsigned type so that its sign does not spill into the high half: -1 and -10 join to -10,
    // while 0 and -1 give 4294967295.
    const std::int64_t offset =
        distHigh ? static_cast<std::int64_t>(
                       (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distHigh)) << 32) |
                       static_cast<std::uint32_t>(distLow))
                 : static_cast<std::int64_t>(distLow);
    if (!distHigh) {
        // Without the high half the new position must fit in 32 bits.
        std::int64_t base = 0, target;
        if (method == FILE_CURRENT && !obj->Seek(0, 1, &base)) return INVALID_SET_FILE_POINTER;
        if (method == FILE_END && !obj->Size(&base)) return INVALID_SET_FILE_POINTER;
        target = base + offset;
        // Checked before the move, so a refusal keeps the position: from 4294967290, a distance of
        // 10 would reach 4294967300 and is refused. A negative target is left to Seek.
        if (target > static_cast<std::int64_t>(0xFFFFFFFFu)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_SET_FILE_POINTER;
        }
    }
    std::int64_t pos = 0;
    // The method values 0, 1 and 2 serve directly as Seek's origins.
    if (!obj->Seek(offset, static_cast<int>(method), &pos)) return INVALID_SET_FILE_POINTER;
    if (distHigh) *distHigh = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
    // A low half of all ones is then told apart from failure by the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(pos) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE h, DWORD* sizeHigh) {
    KernelObject* obj = HandleObject(h);
    if (!obj) return INVALID_FILE_SIZE;
    std::int64_t size = 0;
    if (!obj->Size(&size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32);
    // A file of 4294967295 bytes has the same low half as INVALID_FILE_SIZE; the cleared error
    // tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(static_cast<std::uint64_t>(size) & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE h) {
    auto* obj = static_cast<KernelObject*>(h);
    {
        std::lock_guard<std::mutex> lock(platform::g_handleMutex);
        // When two threads close the same handle, erase succeeds for one of them, and only that
        // one goes on to delete.
        if (!h || h == INVALID_HANDLE_VALUE || platform::Handles().erase(obj) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Runs after the lock is released, because a destructor that closed another handle would
    // otherwise try to take the same mutex again.
    delete obj;
    return TRUE;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     void* overlapped) {
    if (returned) *returned = 0;
    KernelObject* obj = HandleObject(h);
    if (!obj) return FALSE;
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Device objects run description files and system calls of their own;
    // whatever goes wrong there is a failed call, never an exception.
    try {
        return obj->IoControl(code, in, inSize, out, outSize, returned);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
    }
    return FALSE;
}

BOOL DeleteFileA(LPCSTR path) {
    std::string p;
    if (!platform::TranslatePath(path, &p)) return FALSE;
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is removed as a link while a
    // real folder is refused. If lstat fails, unlink below meets the error and reports it.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(p.c_str()) != 0) {
        SetLastError(platform::PathErrorFromErrno(p, errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
    std::string p;
    if (!platform::TranslatePath(path, &p)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat describes a link's target; lstat steps in when that target is missing, so a broken link
    // still has attributes. An empty path skips both calls.
    if (p.empty() || (::stat(p.c_str(), &st) != 0 && ::lstat(p.c_str(), &st) != 0)) {
        SetLastError(p.empty() ? ERROR_PATH_NOT_FOUND : platform::PathErrorFromErrno(p, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return platform::AttributesFromMode(st.st_mode);
}

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* sa) {
    (void)sa;
    std::string p;
    if (!platform::TranslatePath(path, &p)) return FALSE;
    if (::mkdir(p.c_str(), 0777) != 0) {
        // Two codes differ from the general mapping: an existing name is ERROR_ALREADY_EXISTS, not
        // ERROR_FILE_EXISTS, and ENOENT from mkdir means a missing parent, hence
        // ERROR_PATH_NOT_FOUND.
        SetLastError(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                     : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                       : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
