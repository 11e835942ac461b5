/*
 * Decides what kind of source a location names and gives read-only handlers their common opening
 * checks. ClassifyLocation compares the name with the in-memory marker first, then probes the file
 * system for a folder, a file, an optical drive and a drive root, and the first match wins.
 * ReadOnlyRequest reads the command out of the request and leaves the verdict to ReadOnlyCommand.
 */
#include "engine/media_handler.h"

#include "engine/media_cmd.h"
#include "platform/drives.h"
#include "platform/find_file.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Negative when neither separator occurs, which ClassifyLocation takes as a bare name.
int LastSeparator(const EngineString& s) {
    const int back = s.ReverseFind('\\');
    const int slash = s.ReverseFind('/');
    return back > slash ? back : slash;
}

// The first directory entry matching name (a path or a pattern).
bool FindFirstEntry(const EngineString& name, WIN32_FIND_DATAA* entry) {
    *entry = WIN32_FIND_DATAA{};
    HANDLE search = FindFirstFileA(name, entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

}  // namespace

MediaHandler::MediaHandler(IUnknown* outer) : NonDelegatingUnknown(outer) {}

HRESULT ReadOnlyCommand(EngCmd command) {
    switch (command) {
        case ENG_CMD_READ:
            return S_OK;
        case ENG_CMD_WRITE:
        case ENG_CMD_EXECUTE:
            return E_NOTIMPL;
        default:
            return E_FAIL;
    }
}

HRESULT MediaHandler::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IEngMediaAgent)) return AnswerInterface(static_cast<IEngMediaAgent*>(this), out);
    return NonDelegatingUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT MediaHandler::Handle(IEngMediaObj*, IEngMediaObj**) { return E_NOTIMPL; }

HRESULT MediaHandler::ClassifyLocation(const EngineString& location, EngMediaType* type) {
    if (!type) return E_POINTER;
    // Decided by the name alone: the file system is not asked.
    if (location.CompareNoCase(kInMemoryMarker) == 0) {
        *type = ENG_MEDIA_MEMORY;
        return S_OK;
    }

    // A wildcard in the last component probes the folder that holds it.
    const int sep = LastSeparator(location);
    const EngineString lastComponent = sep < 0 ? location : location.Mid(sep);
    // For "C:\pics\*.jpg" the last separator is at 7, so the probe becomes "C:\pics\*": the folder
    // qualifies even when no entry matches *.jpg.
    EngineString probe = location;
    if (lastComponent.FindOneOf("?*") >= 0)
        probe = sep < 0 ? EngineString("*") : location.Left(sep + 1) + "*";

    const int wildcard = location.FindOneOf("*?");
    WIN32_FIND_DATAA entry;
    if (FindFirstEntry(probe, &entry)) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || wildcard > 0) {
            *type = ENG_MEDIA_FOLDER;
            return S_OK;
        }
    }
    // A pattern could match some entry and pass for a file, so only names without wildcards are
    // tried.
    if (wildcard < 0 && FindFirstEntry(location, &entry) && entry.dwFileAttributes != 0 &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *type = ENG_MEDIA_FILE;
        return S_OK;
    }
    if (location.GetLength() == 2 && location[1] == ':') {
        if (GetDriveTypeA(location) == DRIVE_CDROM) {
            *type = ENG_MEDIA_DISC;
            return S_OK;
        }
        *type = ENG_MEDIA_UNKNOWN;
    }
    // FindFirstFileA does not accept a root with a trailing backslash, so "C:\" is probed as
    // "C:\*.*"; a root with no entries ends in E_FAIL.
    if (location.GetLength() == 3 && location[1] == ':' && IsSeparator(location[2]) &&
        FindFirstEntry(location + "*.*", &entry)) {
        *type = ENG_MEDIA_FOLDER;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT ReadOnlyRequest(IEngMediaObj* request, IEngMediaObj** result, EngineString* path) {
    if (!request || !result) return E_POINTER;
    MediaCmd cmd;
    request->GetCmd(cmd);
    // Filled before the command is judged, so a refused write still hands back the path.
    if (path) request->GetSrcLoc(*path);
    return ReadOnlyCommand(cmd.Command());
}
