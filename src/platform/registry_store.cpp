/*
 * Turns registration text into a tree of keys and values and back, and moves that text between
 * memory and the store file. LoadShared reads the file on every call but parses again only when
 * the text differs from the last one cached; Load copies that shared tree for callers that want to
 * change it. Update takes the lock first, then reads, parses, runs the caller's edit and renames a
 * finished temporary file over the store. Parse and the Append functions behind Serialize must
 * stay in step, because Update compares serialized text with the text on disk to decide whether to
 * write.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/errors.h"
#include "platform/mbstring.h"
#include "platform/registry.h"

namespace platform {

std::string RegistryPath() {
    // Read on every call: tests and tools point the store elsewhere at run time.
    if (const char* p = std::getenv("VTLQRO_REGISTRY"); p && *p) return p;
    // A relative XDG_CONFIG_HOME is ignored and the lookup goes on to HOME.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
        return std::string(x) + "/vtlqro/registry.reg";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw, *found = nullptr;
        char buf[4096];
        // getpwuid_r returns 0 with found null when the user has no entry, so both are tested. The
        // strings of pw lie in buf, which is why pw_dir is copied into home inside this block.
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    // An empty result means there is no place for a store: LoadShared then gives an empty one and
    // Update fails with ERROR_PATH_NOT_FOUND.
    if (home.empty()) return std::string();
    return home + "/.config/vtlqro/registry.reg";
}

}  // namespace platform

namespace platform::regstore {

namespace {

// Both tables are indexed by Root, so their order must match the enum. Serialize writes the long
// names; RootFromName accepts either form.
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
const char* const kRootShort[kRootCount] = {"HKCR", "HKCU", "HKLM"};

// Key names are written unescaped in a "[...]" line, so control bytes would break the line format
// and a backslash would split the name. Bytes from 0x80 up pass without a UTF-8 check.
bool IsKeyByte(unsigned char c) { return c >= 0x20 && c != 0x7F && c != '\\'; }

// Length of the valid UTF-8 sequence at p (2 to 4), or 0.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t avail) {
    const unsigned char c = p[0];
    std::size_t n;
    // The range of the second byte depends on the first: E0 and F0 raise the lower bound to shut
    // out overlong forms, ED lowers the upper one to shut out surrogates, and F4 stops at
    // U+10FFFF. For example ED A0 80 gives 0, since A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0)
        n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
        n = 3;
    else if (c == 0xED)
        n = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF)
        n = 3;
    else if (c == 0xF0)
        n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else if (c == 0xF4)
        n = 4, hi = 0x8F;
    else
        return 0;
    // Must come before p[1] is read: the sequence may be cut off by the end of the text.
    if (avail < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
}

// The output holds no raw line break, so a value stays on one line for Parse. A byte that starts
// no valid sequence is escaped alone and the scan resumes at the next byte: C3 41 becomes \xc3A.
void AppendQuoted(std::string* out, const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    out->push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        if (c == '\\' || c == '"') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\r') {
            out->append("\\r");
        } else if (c == '\t') {
            out->append("\\t");
        } else if (c >= 0x20 && c < 0x7F) {
            out->push_back(static_cast<char>(c));
        } else if (std::size_t n = c >= 0x80 ? Utf8Sequence(p + i, s.size() - i) : 0; n) {
            out->append(s, i, n);
            i += n;
            continue;
        } else {
            out->append("\\x");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        }
        ++i;
    }
    out->push_back('"');
}

void AppendHexList(std::string* out, const std::string& data) {
    char buf[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would print more than
        // two digits.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
        if (i) out->push_back(',');
        out->append(buf);
    }
}

void AppendValue(std::string* out, const Value& v) {
    if (v.name.empty())
        out->push_back('@');
    else
        AppendQuoted(out, v.name);
    out->push_back('=');
    if (v.type == REG_SZ) {
        AppendQuoted(out, v.data);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out->append(buf);
    } else {
        if (v.type == REG_BINARY) {
            out->append("hex:");
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
            out->append(buf);
        }
        AppendHexList(out, v.data);
    }
    out->push_back('\n');
}

void AppendKey(std::string* out, const Key& key, const std::string& path, bool isRoot) {
    // A root exists without being listed, so its header is needed only to hold values. Other keys
    // get a header even when empty, or they would be lost on the next read.
    if (!isRoot || !key.values.empty()) {
        out->append("\n[").append(path).append("]\n");
        for (const Value& v : key.values) AppendValue(out, v);
    }
    for (const auto& child : key.children) AppendKey(out, *child, path + "\\" + child->name, false);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text at s[*pos] (which is '"'); *pos ends after the closing quote.
bool ParseQuoted(const std::string& s, std::size_t* pos, std::string* out) {
    // *pos moves only on success; on failure *out may hold the part decoded so far.
    std::size_t i = *pos + 1;
    out->clear();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out->push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return false;
        const char e = s[i + 1];
        switch (e) {
            case '\\':
            case '"':
                out->push_back(e);
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'x': {
                // i is at the backslash, so the second hex digit is at i + 3 and must lie inside
                // the text.
                if (i + 3 >= s.size()) return false;
                const int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
                if (hi < 0 || lo < 0) return false;
                out->push_back(static_cast<char>(hi << 4 | lo));
                // Together with the common step below this skips all four characters of an escape
                // such as \x41.
                i += 2;
                break;
            }
            default:
                return false;
        }
        i += 2;
    }
    return false;
}

// An empty list is valid and means data of no bytes. A trailing comma is not: after "01," no two
// digits are left and the length test fails.
bool ParseHexList(const std::string& s, std::size_t pos, std::string* out) {
    out->clear();
    if (pos == s.size()) return true;
    while (true) {
        if (pos + 2 > s.size()) return false;
        const int hi = HexDigit(s[pos]), lo = HexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi << 4 | lo));
        pos += 2;
        if (pos == s.size()) return true;
        if (s[pos] != ',') return false;
        ++pos;
    }
}

// The line must be trimmed and not empty, as Parse ensures, since line[0] is read at once. On
// failure *v may be partly filled.
bool ParseValueLine(const std::string& line, Value* v) {
    std::size_t pos = 0;
    if (line[0] == '@') {
        v->name.clear();
        pos = 1;
    } else if (line[0] == '"') {
        // A quoted empty name is refused because the default value is written as "@".
        if (!ParseQuoted(line, &pos, &v->name) || v->name.empty()) return false;
    } else {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    const std::string rest = line.substr(pos);
    if (!rest.empty() && rest[0] == '"') {
        std::size_t q = 0;
        // The closing quote must end the line; text after it makes the line unreadable.
        if (!ParseQuoted(rest, &q, &v->data) || q != rest.size()) return false;
        v->type = REG_SZ;
        return true;
    }
    if (rest.compare(0, 6, "dword:") == 0) {
        // The prefix takes 6 characters and exactly 8 digits follow: "dword:0000002a" gives 42.
        // The bytes are stored in the host's order, as AppendValue reads them.
        if (rest.size() != 14) return false;
        DWORD d = 0;
        for (std::size_t i = 6; i < 14; ++i) {
            const int h = HexDigit(rest[i]);
            if (h < 0) return false;
            d = d << 4 | static_cast<DWORD>(h);
        }
        v->type = REG_DWORD;
        v->data.assign(reinterpret_cast<const char*>(&d), 4);
        return true;
    }
    if (rest.compare(0, 4, "hex:") == 0) {
        v->type = REG_BINARY;
        return ParseHexList(rest, 4, &v->data);
    }
    if (rest.compare(0, 4, "hex(") == 0) {
        const std::size_t close = rest.find("):", 4);
        // The position of the closing mark bounds the digits to between one and eight, so the
        // shifts below cannot push digits out of a DWORD. In "hex(2):41,00" close is 5, the type
        // is 2 and the list starts at 7.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        DWORD type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            const int h = HexDigit(rest[i]);
            if (h < 0) return false;
            type = type << 4 | static_cast<DWORD>(h);
        }
        v->type = type;
        return ParseHexList(rest, close + 2, &v->data);
    }
    return false;
}

// "[HKCR\A\B]" gives the root and the parts A and B; a header with just a root gives no parts and
// addresses the root itself. Unlike SplitKeyPath, an empty component makes the header unreadable.
bool ParseHeader(const std::string& line, Root* root, std::vector<std::string>* parts) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
    const std::string path = line.substr(1, line.size() - 2);
    std::vector<std::string> all;
    std::size_t start = 0;
    while (true) {
        const std::size_t bs = path.find('\\', start);
        all.push_back(path.substr(start, bs == std::string::npos ? std::string::npos : bs - start));
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
    if (!RootFromName(all[0], root)) return false;
    parts->assign(all.begin() + 1, all.end());
    for (const std::string& p : *parts) {
        if (p.empty()) return false;
        for (unsigned char c : p)
            if (!IsKeyByte(c)) return false;
    }
    return true;
}

// Removing a final "\r" is what makes "\r\n" files readable. Spaces at the end of a text value are
// kept, since the closing quote comes after them.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Reads the whole file; *exists is false (and the result success) when
// there is no file.
LONG ReadFileText(const std::string& path, std::string* text, bool* exists, struct stat* st) {
    text->clear();
    *exists = false;
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing folder, or a plain file where a folder is expected, counts as no store, just
        // like a missing file.
        if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
        return static_cast<LONG>(Win32ErrorFromErrno(errno));
    }
    *exists = true;
    LONG rc = ERROR_SUCCESS;
    // Taken from the open descriptor, so the details belong to the file being read even if a
    // writer renames a new one into place meanwhile.
    if (::fstat(fd, st) != 0) rc = static_cast<LONG>(Win32ErrorFromErrno(errno));
    char buf[65536];
    while (rc == ERROR_SUCCESS) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Opening a directory for reading can succeed; the error then shows up at the first
            // read.
            rc = errno == EISDIR ? static_cast<LONG>(ERROR_CANTREAD)
                                 : static_cast<LONG>(Win32ErrorFromErrno(errno));
            break;
        }
        if (n == 0) break;
        text->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return rc;
}

// Each damaged file is reported once per process, not on every read.
void ReportProblems(const std::string& path, const struct stat& st,
                    const std::vector<std::string>& problems) {
    // One file's identity is remembered, under the mutex. A different path, inode, size or
    // modification time counts as new and is reported again.
    static std::mutex mutex;
    static std::string lastPath;
    static struct stat lastStat {};
    std::lock_guard<std::mutex> lock(mutex);
    if (path == lastPath && st.st_dev == lastStat.st_dev && st.st_ino == lastStat.st_ino &&
        st.st_size == lastStat.st_size && st.st_mtim.tv_sec == lastStat.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == lastStat.st_mtim.tv_nsec)
        return;
    lastPath = path;
    lastStat = st;
    // Five problems are printed in full and the rest as a count: seven give five lines and then "2
    // more".
    const std::size_t shown = problems.size() < 5 ? problems.size() : 5;
    for (std::size_t i = 0; i < shown; ++i)
        std::fprintf(stderr, "vtlqro: registration store %s: %s\n", path.c_str(), problems[i].c_str());
    if (problems.size() > shown)
        std::fprintf(stderr, "vtlqro: registration store %s: %zu more unreadable lines\n", path.c_str(),
                     problems.size() - shown);
}

// write may take just part of the text, so the loop continues from what is done. On false, errno
// still holds the cause for WriteAtomically.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// mkdir -p of the store's folder; folders we create are private (0700), as
// the XDG base-directory rules ask for the config home.
bool MakeParents(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string dir = path.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Outer folders come first, as mkdir makes one level. The recursion ends at an existing
    // folder, at "/" or at a path without a slash.
    if (!MakeParents(dir)) return false;
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Syncing the folder makes the rename itself durable. Failures are ignored, as the new store is
// already in place by then.
void SyncFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

LONG WriteAtomically(const std::string& path, const std::string& text, bool existed, mode_t mode) {
    // The temporary file sits beside the store because rename cannot cross file systems. mkostemp
    // replaces the X's in tmp itself, so tmp is the real name afterwards.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return static_cast<LONG>(Win32ErrorFromErrno(errno));
    // A new store is private: it may hold settings such as proxy credentials.
    const mode_t want = existed ? (mode & 07777) : 0600;
    // The order matters: permissions are set before any content is written, and the data is synced
    // before the rename, so that a crash does not leave the store's name on unwritten data.
    bool ok = ::fchmod(fd, want) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // errno is saved here because close and unlink below can overwrite it. The first failure is
    // the one returned.
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        return static_cast<LONG>(err ? Win32ErrorFromErrno(err) : ERROR_CANTWRITE);
    }
    SyncFolder(path);
    return ERROR_SUCCESS;
}

// Holds an exclusive lock for as long as the object lives. The lock is on a separate file because
// each write replaces the store's inode: a waiter locked on the old inode would not exclude
// writers of the new one. Each object opens the file itself, so threads of one process exclude
// each other too. Callers must check Error() before relying on the lock.
class LockFile {
public:
    explicit LockFile(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            break;
        }
    }
    ~LockFile() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

bool NamesEqual(const std::string& a, const std::string& b) { return EqualsNoCaseAscii(a, b); }

const char* RootName(Root root) { return kRootNames[root]; }

bool RootFromName(const std::string& name, Root* root) {
    for (int i = 0; i < kRootCount; ++i) {
        if (NamesEqual(name, kRootNames[i]) || NamesEqual(name, kRootShort[i])) {
            *root = static_cast<Root>(i);
            return true;
        }
    }
    return false;
}

// A null path gives no components and so means the starting key. Extra separators vanish: "\A\\B\"
// gives A and B. On false, *parts may hold the components before the bad one.
bool SplitKeyPath(const char* path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path) return true;
    std::string cur;
    for (const char* p = path;; ++p) {
        // The terminating 0 is handled like a separator so that the last component is stored too.
        if (*p == '\\' || *p == 0) {
            if (!cur.empty()) parts->push_back(cur);
            cur.clear();
            if (*p == 0) break;
            continue;
        }
        if (!IsKeyByte(static_cast<unsigned char>(*p))) return false;
        cur.push_back(*p);
    }
    return true;
}

bool SplitFullPath(const std::string& path, Root* root, std::vector<std::string>* parts) {
    // SplitKeyPath stops at the first 0, so a path with one inside would silently name a
    // different, shorter key.
    if (path.find('\0') != std::string::npos) return false;
    const std::size_t bs = path.find('\\');
    // Without a backslash substr takes the whole text, so "HKCU" alone names the root with no
    // components.
    if (!RootFromName(path.substr(0, bs), root)) return false;
    return SplitKeyPath(bs == std::string::npos ? "" : path.c_str() + bs + 1, parts);
}

Key* Key::Child(const std::string& n) const {
    for (const auto& c : children)
        if (NamesEqual(c->name, n)) return c.get();
    return nullptr;
}

// Does not look for an existing child of that name; call Child first, as Create does. The returned
// pointer survives later additions, since each child is a separate allocation.
Key* Key::AddChild(const std::string& n) {
    children.push_back(std::make_unique<Key>());
    children.back()->name = n;
    return children.back().get();
}

// The pointer refers into the vector, so adding or removing values can invalidate it.
Value* Key::FindValue(const std::string& n) {
    for (Value& v : values)
        if (NamesEqual(v.name, n)) return &v;
    return nullptr;
}

const Value* Key::FindValue(const std::string& n) const { return const_cast<Key*>(this)->FindValue(n); }

void Key::SetValue(const std::string& n, DWORD type, std::string data) {
    // An existing value keeps the spelling of its name.
    if (Value* v = FindValue(n)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{n, type, std::move(data)});
}

bool Key::RemoveValue(const std::string& n) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (NamesEqual(it->name, n)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// Erasing the child frees everything below it as well; whether it has sub-keys is not checked
// here.
bool Key::RemoveChild(const std::string& n) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (NamesEqual((*it)->name, n)) {
            children.erase(it);
            return true;
        }
    }
    return false;
}

// An empty path gives the root key, which is never null.
Key* Store::Find(Root root, const std::vector<std::string>& path) {
    Key* k = &roots[root];
    for (const std::string& p : path) {
        k = k->Child(p);
        if (!k) return nullptr;
    }
    return k;
}

const Key* Store::Find(Root root, const std::vector<std::string>& path) const {
    return const_cast<Store*>(this)->Find(root, path);
}

Key* Store::Create(Root root, const std::vector<std::string>& path, bool* created) {
    Key* k = &roots[root];
    bool made = false;
    for (const std::string& p : path) {
        Key* c = k->Child(p);
        // Overwritten at each step, so the last component decides. With A present, the path A, B
        // ends true; an empty path leaves it false. Existing keys keep their spelling.
        made = !c;
        k = c ? c : k->AddChild(p);
    }
    if (created) *created = made;
    return k;
}

// An empty store gives just the comment line, which Update uses to recognise one. Comments read
// from a file are not part of the tree and do not reappear here.
std::string Serialize(const Store& store) {
    std::string out = "; VTLQRO registration store\n";
    for (int r = 0; r < kRootCount; ++r) AppendKey(&out, store.roots[r], kRootNames[r], true);
    return out;
}

void Parse(const std::string& text, Store* store, std::vector<std::string>* problems) {
    Key* current = nullptr;
    // Readable values below an unreadable header are dropped without a message of their own,
    // because the header was already reported.
    bool inBadSection = false;
    std::size_t lineNo = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            Root root;
            std::vector<std::string> parts;
            if (ParseHeader(line, &root, &parts)) {
                // A header that appears twice continues the same key.
                current = store->Create(root, parts, nullptr);
                inBadSection = false;
            } else {
                current = nullptr;
                inBadSection = true;
                problems->push_back("line " + std::to_string(lineNo) + ": unreadable key name");
            }
            continue;
        }
        Value v;
        if (!ParseValueLine(line, &v)) {
            problems->push_back("line " + std::to_string(lineNo) + ": unreadable value");
        } else if (current) {
            // When a name is repeated within a key the later line wins, but the first spelling and
            // position stay.
            current->SetValue(v.name, v.type, std::move(v.data));
        } else if (!inBadSection) {
            problems->push_back("line " + std::to_string(lineNo) + ": value outside any key");
        }
    }
}

namespace {

// Key holds its children by unique_ptr and cannot be copied by assignment. The target's former
// values and children are replaced.
void CopyKey(const Key& from, Key* to) {
    to->name = from.name;
    to->values = from.values;
    to->children.clear();
    to->children.reserve(from.children.size());
    for (const auto& c : from.children) {
        to->children.push_back(std::make_unique<Key>());
        CopyKey(*c, to->children.back().get());
    }
}

// The last text read and what it parsed into: a process asks the store
// many times while it stays the same, and readers share the parse.
struct ParsedText {
    // Guards the three fields below. The problems are kept with the parse so that a read served
    // from the cache can still report them.
    std::mutex mutex;
    std::string text;
    std::shared_ptr<const Store> store;
    std::vector<std::string> problems;
};

ParsedText& LastParsed() {
    static ParsedText* p = new ParsedText;  // never destroyed: used up to exit
    return *p;
}

}  // namespace

LONG LoadShared(std::shared_ptr<const Store>* store) {
    const std::string path = RegistryPath();
    std::string text;
    bool exists = false;
    struct stat st {};
    // No lock is needed to read: writers rename a complete file into place, so this sees either
    // the old text or the new one.
    const LONG rc = ReadFileText(path, &text, &exists, &st);
    if (rc != ERROR_SUCCESS || !exists) {
        *store = std::make_shared<const Store>();
        // Callers get a usable empty store even on an error. Having no path at all is not an error
        // for readers.
        return path.empty() ? static_cast<LONG>(ERROR_SUCCESS) : rc;
    }
    ParsedText& last = LastParsed();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (!last.store || last.text != text) {
        // A new Store is built instead of refilling the old one, which earlier callers may still
        // be reading through their pointers.
        auto parsed = std::make_shared<Store>();
        last.problems.clear();
        Parse(text, parsed.get(), &last.problems);
        last.store = std::move(parsed);
        last.text = std::move(text);
    }
    if (!last.problems.empty()) ReportProblems(path, st, last.problems);
    *store = last.store;
    return ERROR_SUCCESS;
}

// On failure *store is left as it was.
LONG Load(Store* store) {
    std::shared_ptr<const Store> shared;
    const LONG rc = LoadShared(&shared);
    if (rc != ERROR_SUCCESS) return rc;
    for (int r = 0; r < kRootCount; ++r) CopyKey(shared->roots[r], &store->roots[r]);
    return ERROR_SUCCESS;
}

// edit can run twice, first on a scratch store and then on the real one. It must therefore be
// repeatable and take its results from the store it is given in the latest call.
LONG Update(const std::function<LONG(Store*)>& edit) {
    const std::string path = RegistryPath();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // Without a store, an edit that leaves it empty (removing what is not
    // there) creates no folder, lock or file.
    if (struct stat none; ::stat(path.c_str(), &none) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        Store empty;
        const LONG rc = edit(&empty);
        if (rc != ERROR_SUCCESS) return rc;
        // When the trial run leaves something to write, its store is dropped and edit runs again
        // under the lock, since another process may have created the file meanwhile.
        if (Serialize(empty) == Serialize(Store{})) return ERROR_SUCCESS;
    }
    if (!MakeParents(path)) return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
    // The folder must exist before the lock file can be opened. The lock is held until the
    // function returns, so it covers the read, the edit and the rename; reading before it could
    // lose another writer's keys.
    LockFile lock(path);
    if (lock.Error()) return static_cast<LONG>(Win32ErrorFromErrno(lock.Error()));

    std::string old;
    bool exists = false;
    struct stat st {};
    LONG rc = ReadFileText(path, &old, &exists, &st);
    if (rc != ERROR_SUCCESS) return rc;
    Store store;
    if (exists) {
        std::vector<std::string> problems;
        // Parsed into a private store, not taken from the cache, because edit changes it in place.
        Parse(old, &store, &problems);
        if (!problems.empty()) {
            ReportProblems(path, st, problems);
            return ERROR_BADDB;
        }
    }
    rc = edit(&store);
    if (rc != ERROR_SUCCESS) return rc;
    // The comparison is of text, so a file laid out differently from Serialize's output counts as
    // changed.
    const std::string text = Serialize(store);
    // Nothing changed: leave the file (and a missing store) as it is.
    if (exists ? text == old : text == Serialize(Store{})) return ERROR_SUCCESS;
    // Without an old file st is all zero, and its mode is not used.
    return WriteAtomically(path, text, exists, st.st_mode);
}

}  // namespace platform::regstore
