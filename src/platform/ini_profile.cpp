/*
 * Serves the Win32 private profile calls by reading the whole INI file afresh whenever a call
 * needs it; no parsed state is kept between calls. LoadIni splits the text into raw lines, and
 * Classify interprets a line each time it is looked at, so lines an edit does not touch keep their
 * bytes, comments included. Readers take no lock. A writer locks a neighbouring file, loads, edits
 * the lines and lets Store swap in a complete new file by rename, so a reader opens either the old
 * text or the new one.
 */
#include "platform/ini_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/mbstring.h"
#include "platform/windows_dir.h"

namespace {

// 64 MiB, checked against the reported size and again while reading.
constexpr std::uint64_t kMaxIniBytes = 64ull << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A "\r" is dropped at the end only, because lines of CRLF files are stored with theirs. The
// result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

enum class LineKind { Blank, Comment, Section, Key };

// The views point into the line given to Classify, so they are valid only while that string lives
// unchanged.
struct Line {
    LineKind kind;
    std::string_view name;   // section or key name
    std::string_view value;  // key value (quotes removed)
};

Line Classify(std::string_view raw) {
    std::string_view t = Trim(raw);
    if (t.empty()) return {LineKind::Blank, {}, {}};
    // A semicolon starts a comment only as the first non-blank character; after a value it is part
    // of the value.
    if (t.front() == ';') return {LineKind::Comment, {}, {}};
    if (t.front() == '[') {
        // A header without "]" is accepted with the rest of the line as its name, and text after
        // the "]" is ignored.
        std::string_view inner = t.substr(1);
        std::size_t close = inner.find(']');
        if (close != std::string_view::npos) inner = inner.substr(0, close);
        return {LineKind::Section, Trim(inner), {}};
    }
    std::size_t eq = t.find('=');
    // A line without "=" is still a key, with an empty value, so it can be found and listed.
    if (eq == std::string_view::npos) return {LineKind::Key, t, {}};
    std::string_view value = Trim(t.substr(eq + 1));
    // Removes one matching pair of quotes after trimming, which lets a value keep outer blanks: k
    // = " a " yields a blank, "a" and a blank. The size test stops a lone quote from counting as
    // both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return {LineKind::Key, Trim(t.substr(0, eq)), value};
}

// The file's text as lines (each without its "\n"; a "\r" before it stays).
struct IniText {
    // Stays false for a missing file, which Store then creates with mode 0600.
    bool exists = false;
    std::vector<std::string> lines;
    bool finalNewline = true;
    bool crlf = false;
    mode_t mode = 0600;
};

// The Linux path of a profile file; names without a folder live in the
// Windows directory.
bool ResolveFile(LPCSTR file, std::string* out) {
    if (!file || !*file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string name(file);
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // Only the first character is tested, so a relative name with a folder in it, such as
    // "sub\a.ini", is also placed under the data directory.
    if (!drive && name[0] != '/' && name[0] != '\\') {
        std::string dir = platform::DataDirectory();
        if (dir.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        char probe[1];
        GetWindowsDirectoryA(probe, 0);  // makes the folder when missing
        name = dir + "/" + name;
    }
    return platform::TranslatePath(name.c_str(), out);
}

// False when the file exists but cannot be taken as text.
bool LoadIni(const std::string& path, IniText* ini) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file counts as loaded and empty: reads then find no section, and a write
        // starts from nothing.
        if (errno == ENOENT) return true;
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    struct stat st;
    // Only regular files pass; a folder can be opened read-only but is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxIniBytes) {
        ::close(fd);
        SetLastError(ERROR_CANTREAD);
        return false;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            SetLastError(ERROR_CANTREAD);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        // Tested again because the file may grow after fstat reported its size.
        if (text.size() > kMaxIniBytes) {
            ::close(fd);
            SetLastError(ERROR_CANTREAD);
            return false;
        }
    }
    ::close(fd);
    // Text with a zero byte is refused whole. This also turns away UTF-16 files, where ASCII
    // letters carry one.
    if (text.find('\0') != std::string::npos) {
        SetLastError(ERROR_CANTREAD);
        return false;
    }
    ini->exists = true;
    ini->mode = st.st_mode & 07777;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // Text after the last "\n" becomes a final line: "a\nb" gives two lines and clears the
        // flag, "a\n" gives one and leaves it set.
        if (nl == std::string::npos) {
            ini->lines.push_back(text.substr(pos));
            ini->finalNewline = false;
            break;
        }
        ini->lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The first line decides the ending used for lines added later. A single line without "\n"
    // does not count, since its "\r" is not part of a line ending.
    ini->crlf = !ini->lines.empty() && !ini->lines[0].empty() && ini->lines[0].back() == '\r' &&
                !(ini->lines.size() == 1 && !ini->finalNewline);
    return true;
}

// [begin, end) of the first section of that name: begin is its header line.
bool FindSection(const IniText& ini, std::string_view section, std::size_t* begin, std::size_t* end) {
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        Line l = Classify(ini.lines[i]);
        if (l.kind != LineKind::Section || !EqualsNoCaseAscii(l.name, section)) continue;
        // The section runs up to the next header of whatever name, or the end of the file. A later
        // section with the same name is not merged in, so its keys are not found.
        std::size_t j = i + 1;
        while (j < ini.lines.size() && Classify(ini.lines[j]).kind != LineKind::Section) ++j;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

std::optional<std::size_t> FindKey(const IniText& ini, std::size_t begin, std::size_t end,
                                   std::string_view key) {
    // Starts after the header line; with duplicate keys the first one wins for reading, replacing
    // and deleting alike.
    for (std::size_t i = begin + 1; i < end; ++i) {
        Line l = Classify(ini.lines[i]);
        if (l.kind == LineKind::Key && EqualsNoCaseAscii(l.name, key)) return i;
    }
    return std::nullopt;
}

// Every failure, from a bad path to a missing key, becomes an empty optional, which makes the
// callers fall back to their default.
std::optional<std::string> LookupValue(LPCSTR section, LPCSTR key, LPCSTR file) {
    std::string path;
    if (!ResolveFile(file, &path)) return std::nullopt;
    IniText ini;
    if (!LoadIni(path, &ini)) return std::nullopt;
    std::size_t b, e;
    if (!FindSection(ini, section, &b, &e)) return std::nullopt;
    std::optional<std::size_t> k = FindKey(ini, b, e, key);
    if (!k) return std::nullopt;
    // Copied into a string because the view points into ini, which is destroyed on return.
    return std::string(Classify(ini.lines[*k]).value);
}

// Names, each terminated, then one more terminator; cut to fit as Windows
// does (the result is then size - 2).
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    // A list needs two terminators, so a one-byte buffer gets just an empty string. Size 0 must
    // not arrive here; the caller has already returned for it.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::size_t pos = 0;
    for (const std::string& n : names) {
        if (pos + n.size() + 1 > size - 1) {
            std::size_t room = size - 2 - pos;
            std::memcpy(buffer + pos, n.data(), room);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + pos, n.data(), n.size());
        pos += n.size();
        buffer[pos++] = 0;
    }
    // The fit test in the loop keeps this last slot free. The names "a" and "b" fill four bytes,
    // this terminator is the fifth, and 4 is returned.
    buffer[pos] = 0;
    return static_cast<DWORD>(pos == 0 ? 0 : pos);
}

DWORD CopyText(std::string_view text, LPSTR buffer, DWORD size) {
    // The size must be at least 1, or size - 1 would wrap. "value" into 4 bytes is cut to "val"
    // and returns 3.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A write may take only part of the text, so the loop continues from what was accepted and repeats
// interrupted calls.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Exclusive lock between writers, held for the object's lifetime. It sits on a separate ".lock"
// file because Store replaces the INI file by rename: a lock on the replaced file would not hold
// back a writer that opens the new one.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the lock; the ".lock" file itself stays on disk.
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Each line gets a "\n", so a file that had no final newline gains one. Lines of CRLF files bring
// their own "\r".
bool Store(const std::string& path, const IniText& ini) {
    std::string text;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        text += ini.lines[i];
        text += '\n';
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // The temporary file is made beside the target, so the rename stays within one file system,
    // where it replaces the target in a single step.
    std::string tmpl = path + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, terminated array.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    // mkostemp creates the file with mode 0600, so the old permissions are put back here. The data
    // is synced before the rename; otherwise a crash could leave the final name on an incomplete
    // file.
    bool ok = ::fchmod(fd, ini.exists ? ini.mode : 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved at once, since close and unlink may overwrite errno before it is reported.
    int err = errno;
    ::close(fd);
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(name.data());
        SetLastError(Win32ErrorFromErrno(err));
        return false;
    }
    // Syncs the folder so that the rename itself survives a crash. A failure here is ignored
    // because the new file is already in place.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR file) {
    if (!buffer || size == 0) return 0;
    // A null section asks for all section names and a null key for the keys of one section.
    // Repeated names are listed as often as they occur, and a file that cannot be loaded gives an
    // empty list.
    if (!section || !key) {
        std::vector<std::string> names;
        std::string path;
        IniText ini;
        if (ResolveFile(file, &path) && LoadIni(path, &ini)) {
            if (!section) {
                for (const std::string& raw : ini.lines) {
                    Line l = Classify(raw);
                    if (l.kind == LineKind::Section) names.emplace_back(l.name);
                }
            } else {
                std::size_t b, e;
                if (FindSection(ini, section, &b, &e))
                    for (std::size_t i = b + 1; i < e; ++i) {
                        Line l = Classify(ini.lines[i]);
                        if (l.kind == LineKind::Key) names.emplace_back(l.name);
                    }
            }
        }
        return CopyList(names, buffer, size);
    }
    // A key that exists with an empty value counts as found, so the result is an empty string and
    // not the default.
    if (std::optional<std::string> v = LookupValue(section, key, file)) return CopyText(*v, buffer, size);
    // Blanks at the end of the default are dropped before copying; those at the front stay.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
    return CopyText(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR file) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::optional<std::string> v = LookupValue(section, key, file);
    if (!v) return static_cast<UINT>(defaultValue);
    // Only leading digits count: "12px" gives 12, while "-5" or an empty value gives 0, because
    // the default is for missing keys only.
    std::uint64_t n = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') break;
        // Clamped after each digit, so a long number ends at 0xFFFFFFFF and the 64-bit sum cannot
        // overflow.
        n = std::min<std::uint64_t>(n * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFu);
    }
    return static_cast<UINT>(n);
}

// A null value deletes the key and a null key deletes the whole section. The names and the value
// are checked before the file is touched.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string_view sec = Trim(section);
    // The line break test uses the untrimmed name, since Trim would hide a trailing "\r". A "]" is
    // refused because Classify would end the name there.
    if (sec.empty() || HasLineBreak(section) || sec.find(']') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string_view k = key ? Trim(key) : std::string_view{};
    // These keys could not be read back: "=" would split the name, a leading "[" would make a
    // header and a leading ";" a comment.
    if (key && (k.empty() || HasLineBreak(key) || k.find('=') != std::string_view::npos || k.front() == '[' ||
                k.front() == ';')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A line break would end the value early and turn the rest into lines of their own.
    if (value && HasLineBreak(value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!ResolveFile(file, &path)) return FALSE;
    // Taken before loading and held until return. Two writers loading the same text would
    // otherwise each store their own edit, and the later rename would lose the earlier one.
    FileLock lock(path);
    if (!lock.ok()) {
        SetLastError(Win32ErrorFromErrno(errno));
        return FALSE;
    }
    IniText ini;
    if (!LoadIni(path, &ini)) return FALSE;
    const std::string cr = ini.crlf ? "\r" : "";

    std::size_t b = 0, e = 0;
    const bool haveSection = FindSection(ini, sec, &b, &e);
    if (!key) {  // delete the section
        // Deleting something absent succeeds without writing the file.
        if (!haveSection) return TRUE;
        // Removes the header and everything up to the next header, comments and blank lines
        // included.
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(b),
                        ini.lines.begin() + static_cast<std::ptrdiff_t>(e));
        return Store(path, ini) ? TRUE : FALSE;
    }
    std::optional<std::size_t> at = haveSection ? FindKey(ini, b, e, k) : std::nullopt;
    if (!value) {  // delete the key
        if (!at) return TRUE;
        ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(*at));
        return Store(path, ini) ? TRUE : FALSE;
    }
    if (at) {
        std::string& raw = ini.lines[*at];
        Line l = Classify(raw);
        // The replaced line keeps its own ending, which may differ from that of the first line in
        // a mixed file.
        const bool hadCr = !raw.empty() && raw.back() == '\r';
        // The key keeps the file's spelling, but blanks around "=" and old quotes go: "Name = x"
        // set to y becomes "Name=y". The new line is built apart because l still points into raw.
        std::string line = std::string(l.name) + "=" + value + (hadCr ? "\r" : "");
        // An unchanged line skips the rewrite, unless the file lacks its final newline, which
        // Store then adds.
        if (line == raw && ini.finalNewline) return TRUE;
        raw = std::move(line);
    } else if (haveSection) {
        // After the section's last non-blank line, so blank separators stay
        // in front of the next section.
        std::size_t pos = e;
        while (pos > b + 1 && Classify(ini.lines[pos - 1]).kind == LineKind::Blank) --pos;
        // For "[a]", "x=1", a blank line and "[b]", the end is 3 and the new key goes in at 2. In
        // a section of blanks only, it lands right below the header.
        ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(pos),
                         std::string(k) + "=" + value + cr);
    } else {
        // A new section goes at the end of the file, which also covers a file that did not exist.
        ini.lines.push_back("[" + std::string(sec) + "]" + cr);
        ini.lines.push_back(std::string(k) + "=" + value + cr);
    }
    return Store(path, ini) ? TRUE : FALSE;
}
