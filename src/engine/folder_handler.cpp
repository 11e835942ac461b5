/*
 * Carries out a write from a folder into a playlist file. HandleWrite splits the source into
 * folder and pattern, reads the destination through a file handler and has ScanFolder walk the
 * folder; AddFile reads each matching file and adds it as an entry. The destination must carry the
 * write command before the walk, since AddFile adds nothing without it. Pattern and walk are
 * members shared by these methods, so one handler object can run only one write at a time.
 */
#include "engine/folder_handler.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/eng_ref.h"
#include "engine/media_cmd.h"
#include "engine/media_obj.h"
#include "platform/files.h"
#include "platform/find_file.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The later of the two kinds, or -1 when there is neither: C:\a/b gives 4.
int LastSeparator(const EngineString& s) { return std::max(s.ReverseFind('\\'), s.ReverseFind('/')); }

// The folder itself, links resolved, to tell when a walk comes back to a
// folder it is already in. Empty when it cannot be resolved.
std::string RealFolder(const EngineString& folder) {
    std::string path;
    if (!platform::TranslatePath(folder, &path)) return std::string();
    std::error_code error;
    // With the error argument a folder that cannot be resolved is reported there, not thrown.
    const std::filesystem::path real = std::filesystem::canonical(path.empty() ? "." : path, error);
    return error ? std::string() : real.string();
}

}  // namespace

FolderHandler::FolderHandler(IUnknown* outer, const HandlerCreators* creators)
    : MediaHandler(outer), creators_(creators ? creators : &NoHandlerCreators()) {}

HRESULT FolderHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;
    MediaCmd cmd;
    request->GetCmd(cmd);
    switch (cmd.Command()) {
        case ENG_CMD_WRITE:
            return HandleWrite(request, result);
        case ENG_CMD_READ:
        case ENG_CMD_EXECUTE:
            // Known commands that this handler does not offer; an unknown one gets E_FAIL below.
            return E_NOTIMPL;
        default:
            return E_FAIL;
    }
}

// Makes a new file handler for each call and gives it this handler's table, from which it makes
// its kind handlers. Success may still come with a null result, so callers test both.
HRESULT FolderHandler::ReadFile(const EngineString& path, const EngineString& option, IEngMediaObj** result) {
    EngRef<IEngMediaAgent> files;
    if (FAILED(CreateHandler(creators_->file, *creators_, files.Put()))) return E_FAIL;
    EngRef<IEngMediaObj> request;
    if (FAILED(CreateEngMediaObj(request.Put()))) return E_FAIL;
    request->SetCmd(MediaCmd(ENG_CMD_READ, ENG_OP_SYNC));
    request->SetSrcLoc(path);
    request->SetSrcOption(option);
    return files->Handle(request.Get(), result);
}

HRESULT FolderHandler::HandleWrite(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;
    EngineString srcLoc, srcOption, destLoc, destOption;
    request->GetSrcLoc(srcLoc);
    request->GetSrcOption(srcOption);
    request->GetDestLoc(destLoc);
    request->GetDestOption(destOption);

    // The option is not upper-cased first, so it has to be written in lower case.
    const bool recursive = srcOption.Find("+recursive") >= 0;
    EngineString folder = srcLoc;
    // C:\music\*.mp3 has its last separator at 8, which gives the pattern *.mp3 and the folder
    // C:\music\. For C:\music the pattern becomes music, which holds no wildcard and refuses
    // nothing, and the folder stays whole. A source ending in a separator leaves pattern_ as it
    // was.
    if (!srcLoc.IsEmpty() && !IsSeparator(srcLoc[srcLoc.GetLength() - 1])) {
        const int sep = LastSeparator(srcLoc);
        pattern_ = srcLoc.Mid(sep + 1);
        if (pattern_.FindOneOf("*?") >= 0) {
            // A pattern without a folder in front names the current folder,
            // not the root.
            folder = sep >= 0 ? srcLoc.Left(sep + 1) : EngineString(".\\");
        }
    }

    EngMediaType destType = ENG_MEDIA_UNKNOWN;
    if (FAILED(ClassifyLocation(destLoc, &destType))) return E_NOTIMPL;
    if (destType == ENG_MEDIA_FOLDER) return E_FAIL;
    if (destType != ENG_MEDIA_FILE) return E_NOTIMPL;

    EngRef<IEngMediaObj> dest;
    HRESULT hr = ReadFile(destLoc, destOption, dest.Put());
    if (FAILED(hr)) return hr;
    if (!dest) return E_FAIL;
    dest->SetCmd(MediaCmd(ENG_CMD_WRITE, ENG_OP_SYNC));
    dest->SetSrcLoc(srcLoc);
    dest->SetDestLoc(destLoc);
    dest->SetSrcOption(srcOption);
    dest->SetDestOption(destOption);

    // The outcome is not used: a folder that cannot be listed adds no entries, and the checks
    // below decide the write.
    ScanFolder(folder, recursive, dest.Get());

    // A failing write hands back no result.
    EngRef<IEngFileObj> file;
    hr = EngQuery(dest.Get(), file.Put());
    if (FAILED(hr)) return hr;
    VTL_FileType type = VTL_FILE_UNKNOWN;
    file->GetFileType(&type);
    if (type != VTL_PL_FILE) return E_NOTIMPL;
    EngRef<IEngPlaylist> playlist;
    hr = EngQuery(dest.Get(), playlist.Put());
    if (FAILED(hr)) return hr;
    // Comes after the walk, when all entries have been offered.
    hr = playlist->Finish();
    if (FAILED(hr)) return hr;
    *result = dest.Detach();
    return S_OK;
}

HRESULT FolderHandler::ScanFolder(const EngineString& folder, bool recursive, IEngMediaObj* destination) {
    if (!destination) return E_POINTER;
    EngineString base = folder;
    // The search mask and the entry names are appended directly, so the separator has to be there.
    if (base.IsEmpty() || !IsSeparator(base[base.GetLength() - 1])) base += "\\";

    // A folder reached again through a link would be walked for ever.
    const std::string real = RealFolder(base);
    // Unresolved folders are not compared, as their empty names would all look alike.
    if (!real.empty() && std::find(walk_.begin(), walk_.end(), real) != walk_.end()) return S_FALSE;
    // Pushed even when empty, so that the pop at the end always has its partner.
    walk_.push_back(real);

    HRESULT outcome = S_OK;
    // The folder is listed twice: the first pass takes files, the second sub-folders.
    for (int pass = 1; pass <= 2 && outcome == S_OK; ++pass) {
        WIN32_FIND_DATAA entry{};
        HANDLE search = FindFirstFileA(base + "*", &entry);
        if (search == INVALID_HANDLE_VALUE) {
            outcome = E_FAIL;
            break;
        }
        do {
            const EngineString name(entry.cFileName);
            // In a do-while loop continue still runs the condition, so the search moves on.
            // Following these two names would lead back to this folder or its parent.
            if (name == "." || name == "..") continue;
            const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Results of single files and sub-folders are dropped, so one failure does not stop
            // the walk.
            if (pass == 1 && !isFolder)
                AddFile(base + name, destination);
            else if (pass == 2 && isFolder && recursive)
                ScanFolder(base + name, recursive, destination);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    // Only the folders above the current one stay listed; a folder reached by two separate
    // branches is walked in both.
    walk_.pop_back();
    return outcome;
}

HRESULT FolderHandler::AddFile(const EngineString& path, IEngMediaObj* destination) {
    if (!destination) return E_POINTER;
    // Tested first, so a refused file is never opened for reading.
    if (FAILED(MatchPattern(path))) return S_FALSE;
    MediaCmd cmd;
    if (FAILED(destination->GetCmd(cmd))) return E_FAIL;
    if (cmd.Command() != ENG_CMD_WRITE) return S_OK;
    EngRef<IEngPlaylist> playlist;
    if (FAILED(EngQuery(destination, playlist.Put()))) return S_OK;
    EngRef<IEngMediaObj> entry;
    // The empty option means that no filter applies to the entries.
    const HRESULT hr = ReadFile(path, EngineString(), entry.Put());
    if (FAILED(hr) || !entry) return hr;
    return playlist->AddEntry(entry.Get());
}

// Each test applies only when its form is in the pattern. *.mp3 compares the extension without
// regard to case; song.* wants song somewhere before the path's last dot. *.* has a star on both
// sides of the dot, so both tests are skipped and names without a dot pass too.
HRESULT FolderHandler::MatchPattern(const EngineString& path) const {
    const int pathDot = path.ReverseFind('.');
    const int patternDot = pattern_.ReverseFind('.');
    if (pattern_.Find("*.") >= 0) {
        const EngineString extension = pattern_.Mid(patternDot);
        if (extension.Find('*') < 0) {
            const EngineString pathExtension = pathDot >= 0 ? path.Mid(pathDot) : EngineString();
            if (extension.CompareNoCase(pathExtension) != 0) return E_FAIL;
        }
    }
    if (pattern_.Find(".*") >= 0) {
        const EngineString name = pattern_.Left(patternDot);
        if (name.Find('*') < 0) {
            const EngineString stem = pathDot >= 0 ? path.Left(pathDot) : path;
            if (stem.Find(name) < 0) return E_FAIL;
        }
    }
    return S_OK;
}
