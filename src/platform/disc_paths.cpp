/*
 * Queries file attributes and, when the plain query fails, tries again with case folding. The walk
 * adds one component at a time to the part already resolved, so a folder spelled in another case
 * does not hide what lies below it.
 */
#include "platform/disc_paths.h"

#include <sys/stat.h>

#include <string>

#include "platform/errors.h"
#include "platform/file_stat.h"
#include "platform/files.h"

DWORD GetFileAttributesNoCase(LPCSTR path) {
    DWORD a = GetFileAttributesA(path);
    if (a != INVALID_FILE_ATTRIBUTES || !path) return a;
    // Saved because the calls of the walk may change the last error; a failed walk restores the
    // error of the first query.
    const DWORD error = GetLastError();
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    const bool drive =
        p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    if (drive) return a;  // the file calls folded case already
    std::string current = !p.empty() && p[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < p.size();) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        std::string next =
            current.empty() ? comp : (current.back() == '/' ? current + comp : current + "/" + comp);
        struct stat st;
        // An exactly spelled entry wins over a folded match. lstat also accepts a link whose
        // target is gone, which the final stat then rejects.
        if (comp != ".." && ::lstat(next.c_str(), &st) != 0) {
            std::string found;
            if (!platform::FindEntryNoCase(current.empty() ? "." : current, comp, &found)) {
                SetLastError(error);
                return INVALID_FILE_ATTRIBUTES;
            }
            next =
                current.empty() ? found : (current.back() == '/' ? current + found : current + "/" + found);
        }
        current = next;
    }
    struct stat st;
    if (current.empty() || ::stat(current.c_str(), &st) != 0) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return platform::AttributesFromMode(st.st_mode);
}
