/*
 * Holds a file's class and its file information for a media object. GetFileInfo calls LoadFileInfo
 * the first time and answers from the stored fields afterwards, while SetFileInfo fills the same
 * fields without reading the disk. The object's command decides whether the source or the
 * destination is described, so command and locations have to be in place before the first
 * GetFileInfo.
 */
#include "engine/file_obj.h"

#include "platform/file_time.h"
#include "platform/find_file.h"

#include <utility>

namespace {

// A file time as local calendar fields.
bool LocalCalendar(const FILETIME& utc, SYSTEMTIME* out) {
    FILETIME local{};
    // The second conversion runs only if the first succeeded; out is meaningful only when this
    // returns true.
    return FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, out);
}

}  // namespace

// Zeros are added by choosing the format: month 3 and day 15 take the third form, so 2024, 3, 15
// gives 2024-03-15. The year is not padded.
EngineString FileDateText(int year, int month, int day) {
    EngineString text;
    if (month >= 10 && day >= 10)
        text.Format("%d-%d-%d", year, month, day);
    else if (month >= 10)
        text.Format("%d-%d-0%d", year, month, day);
    else if (day >= 10)
        text.Format("%d-0%d-%d", year, month, day);
    else
        text.Format("%d-0%d-0%d", year, month, day);
    return text;
}

EngineString FileTimeText(int hour, int minute, int second) {
    EngineString text;
    text.Format("%d:%d:%d", hour, minute, second);
    return text;
}

FileObj::FileObj(IUnknown* outer) : MediaObj(outer) { StoreType(ENG_MEDIA_FILE); }

HRESULT FileObj::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IEngFileObj)) return AnswerInterface(static_cast<IEngFileObj*>(this), out);
    return MediaObj::NonDelegatingQueryInterface(iid, out);
}

HRESULT FileObj::GetFileType(VTL_FileType* type) {
    if (!type) return E_POINTER;
    *type = fileType_;
    return S_OK;
}

HRESULT FileObj::SetFileType(VTL_FileType type) {
    // Storing VTL_FILE_UNKNOWN leaves the class open for a later call. ReplaceFileType is the way
    // past this test.
    if (fileType_ != VTL_FILE_UNKNOWN) return E_FAIL;
    fileType_ = type;
    return S_OK;
}

HRESULT FileObj::LoadFileInfo() {
    const bool write = Cmd().Command() == ENG_CMD_WRITE;
    if (write && DestLoc().IsEmpty()) return E_FAIL;
    const EngineString& path = write ? DestLoc() : SrcLoc();

    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE) return E_FAIL;
    // One entry is enough, so the search is closed before any check can return.
    FindClose(search);
    // A plain folder has no file information; one with further attribute
    // bits is described like a file.
    if (entry.dwFileAttributes == 0 || entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) return E_FAIL;

    SYSTEMTIME created{}, written{};
    // Both times are converted before a field is stored, so a failure leaves the object as it was
    // and infoLoaded_ unset.
    if (!LocalCalendar(entry.ftCreationTime, &created) || !LocalCalendar(entry.ftLastWriteTime, &written))
        return E_FAIL;

    // The path as given, not the bare name the search found.
    fileName_ = path;
    creationDate_ = FileDateText(created.wYear, created.wMonth, created.wDay);
    creationTime_ = FileTimeText(created.wHour, created.wMinute, created.wSecond);
    lastWriteDate_ = FileDateText(written.wYear, written.wMonth, written.wDay);
    lastWriteTime_ = FileTimeText(written.wHour, written.wMinute, written.wSecond);
    // The size is high * 4294967296 + low: 5368709120 bytes are stored as 1 and 1073741824.
    sizeHigh_ = entry.nFileSizeHigh;
    sizeLow_ = entry.nFileSizeLow;
    infoLoaded_ = true;
    return S_OK;
}

HRESULT FileObj::GetFileInfo(FileInfoData* info) {
    if (!info) return E_POINTER;
    HRESULT hr = S_OK;
    if (!infoLoaded_) {
        hr = LoadFileInfo();
        // On failure *info is left untouched.
        if (FAILED(hr)) return hr;
    }
    info->FileName = fileName_;
    info->CreationDate = creationDate_;
    info->CreationTime = creationTime_;
    info->LastWriteDate = lastWriteDate_;
    info->LastWriteTime = lastWriteTime_;
    info->nFileSizeHigh = sizeHigh_;
    info->nFileSizeLow = sizeLow_;
    return hr;
}

HRESULT FileObj::SetFileInfo(EngineString fileName, EngineString creationDate, EngineString creationTime,
                             EngineString lastWriteDate, EngineString lastWriteTime, DWORD sizeHigh,
                             DWORD sizeLow) {
    fileName_ = std::move(fileName);
    creationDate_ = std::move(creationDate);
    creationTime_ = std::move(creationTime);
    lastWriteDate_ = std::move(lastWriteDate);
    lastWriteTime_ = std::move(lastWriteTime);
    sizeHigh_ = sizeHigh;
    sizeLow_ = sizeLow;
    // Marks the fields as loaded, so GetFileInfo does not replace them with what is on disk.
    infoLoaded_ = true;
    return S_OK;
}
