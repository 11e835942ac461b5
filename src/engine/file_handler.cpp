/*
 * Routes a file request to a handler for audio, video, image or playlist. Handle guesses the class
 * from the end of the name, applies the filter option, runs that class's handler and then the rest
 * through TryKindHandlers. A write goes to HandleWrite, which calls Handle twice with requests of
 * its own, once for the source and once for the destination, and then joins the two results.
 * Handlers come from the table passed at construction and are made anew for each try.
 */
#include "engine/file_handler.h"

#include "engine/eng_ref.h"
#include "engine/file_obj.h"
#include "engine/media_cmd.h"
#include "engine/media_obj.h"
#include "engine/option_value.h"

// Searched in order; no extension is a right-end part of another.
const ExtensionClassRow ExtensionClassTable[kExtensionClassRows] = {
    {".mp3", VTL_ADO_FILE},  {".wma", VTL_ADO_FILE},   {".mp1", VTL_ADO_FILE},  {".mp2", VTL_ADO_FILE},
    {".rmi", VTL_ADO_FILE},  {".ra", VTL_ADO_FILE},    {".ac3", VTL_ADO_FILE},  {".aac", VTL_ADO_FILE},
    {".dts", VTL_ADO_FILE},  {".ogg", VTL_ADO_FILE},   {".m4p", VTL_ADO_FILE},  {".wav", VTL_ADO_FILE},
    {".m4a", VTL_ADO_FILE},  {".vr", VTL_ADO_FILE},    {".mlp", VTL_ADO_FILE},  {".cpt", VTL_ADO_FILE},
    {".cptl", VTL_ADO_FILE}, {".wmv", VTL_VDO_FILE},   {".asf", VTL_VDO_FILE},  {".dvr-ms", VTL_VDO_FILE},
    {".avi", VTL_VDO_FILE},  {".divx", VTL_VDO_FILE},  {".mpeg", VTL_VDO_FILE}, {".mpg", VTL_VDO_FILE},
    {".mpe", VTL_VDO_FILE},  {".mpeg2", VTL_VDO_FILE}, {".mpg2", VTL_VDO_FILE}, {".mp4", VTL_VDO_FILE},
    {".rm", VTL_VDO_FILE},   {".rmvb", VTL_VDO_FILE},  {".m4v", VTL_VDO_FILE},  {".3gp", VTL_VDO_FILE},
    {".dat", VTL_VDO_FILE},  {".vob", VTL_VDO_FILE},   {".evo", VTL_VDO_FILE},  {".mov", VTL_VDO_FILE},
    {".qt", VTL_VDO_FILE},   {".264", VTL_VDO_FILE},   {".vc1", VTL_VDO_FILE},  {".avc", VTL_VDO_FILE},
    {".jpg", VTL_IMG_FILE},  {".jpeg", VTL_IMG_FILE},  {".bmp", VTL_IMG_FILE},  {".gif", VTL_IMG_FILE},
    {".png", VTL_IMG_FILE},  {".tif", VTL_IMG_FILE},   {".tiff", VTL_IMG_FILE}, {".jpe", VTL_IMG_FILE},
    {".pcx", VTL_IMG_FILE},  {".tga", VTL_IMG_FILE},   {"", VTL_FILE_UNKNOWN},
};

namespace {

// Upper case, because Handle upper-cases the options before it searches them. Handle's length test
// relies on these 8 characters.
constexpr char kFilterKey[] = "-FILTER=";

// The filter word of each class, VTL_FileType numbering.
const char* FilterWord(VTL_FileType fileClass) {
    // The null of the default case must not reach Find; ApplyFilter turns an unknown class away
    // before it asks for a word.
    switch (fileClass) {
        case VTL_ADO_FILE:
            return "AUDIO";
        case VTL_VDO_FILE:
            return "VIDEO";
        case VTL_IMG_FILE:
            return "IMAGE";
        case VTL_PL_FILE:
            return "PLIST";
        default:
            return nullptr;
    }
}

// S_OK when the file passes the filter of options (already upper-cased).
HRESULT ApplyFilter(const EngineString& options, VTL_FileType fileClass, const EngineString& location) {
    // The value may name MEDIA, a class word or extensions. They are searched as parts of the
    // text, so no separator is needed between them.
    EngineString value = GetOptionValue(options, kFilterKey);
    value.MakeUpper();
    // A name that no table row matches fails every filter, even MEDIA.
    if (fileClass == VTL_FILE_UNKNOWN) return E_ABORT;
    if (value.Find("MEDIA") >= 0) return S_OK;
    if (value.Find(FilterWord(fileClass)) >= 0) return S_OK;
    // A list of extensions, dot included, as in -FILTER=.MP3.WAV.
    const int dot = location.ReverseFind('.');
    // ClassifyExtension's rows all begin with a dot, so a name that got its class there has one.
    if (dot < 0) return E_ABORT;
    EngineString extension = location.Mid(dot);
    extension.MakeUpper();
    // For C:\a\song.wav the extension is .WAV, which is found in .MP3.WAV, so the file passes.
    return value.Find(extension) >= 0 ? S_OK : E_ABORT;
}

// The order of the fallback tries; the first handler to accept wins, so moving an entry can change
// which one gets an unclear file.
const VTL_FileType kKindOrder[] = {VTL_ADO_FILE, VTL_VDO_FILE, VTL_IMG_FILE, VTL_PL_FILE};

}  // namespace

// The table is kept by address and must outlive the handler. Null is replaced by the empty table,
// so creators_ can be used without a test.
FileHandler::FileHandler(IUnknown* outer, const HandlerCreators* creators)
    : MediaHandler(outer), creators_(creators ? creators : &NoHandlerCreators()) {}

HRESULT FileHandler::ClassifyExtension(const EngineString& path, VTL_FileType* fileClass) {
    if (!fileClass) return E_POINTER;
    *fileClass = VTL_FILE_UNKNOWN;
    // For clip.MPEG2 the row .mpeg is compared with the last five characters, MPEG2, and fails;
    // .mpeg2 is compared with the last six and gives VTL_VDO_FILE.
    for (const ExtensionClassRow& row : ExtensionClassTable) {
        const EngineString extension(row.extension);
        if (extension.IsEmpty()) break;
        if (path.Right(extension.GetLength()).CompareNoCase(extension) == 0) {
            *fileClass = row.fileClass;
            break;
        }
    }
    return *fileClass != VTL_FILE_UNKNOWN ? S_OK : E_FAIL;
}

// Returns a reference, so the empty creator for other classes is static. CreateHandler answers it
// with E_FAIL, which RunKindHandler reports as a refusal.
const HandlerCreator& FileHandler::KindCreator(VTL_FileType fileClass) const {
    static const HandlerCreator none;
    switch (fileClass) {
        case VTL_ADO_FILE:
            return creators_->audio;
        case VTL_VDO_FILE:
            return creators_->video;
        case VTL_IMG_FILE:
            return creators_->image;
        case VTL_PL_FILE:
            return creators_->playlist;
        default:
            return none;
    }
}

// Acceptance is judged by the HRESULT alone. A handler may succeed and leave *result null, which
// is why HandleWrite tests the pointer again.
bool FileHandler::RunKindHandler(VTL_FileType fileClass, IEngMediaObj* request, IEngMediaObj** result) {
    EngRef<IEngMediaAgent> handler;
    if (FAILED(CreateHandler(KindCreator(fileClass), *creators_, handler.Put()))) return false;
    return SUCCEEDED(handler->Handle(request, result));
}

HRESULT FileHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;

    EngMediaType type = ENG_MEDIA_UNKNOWN;
    // The type is looked at before the command, so a request of type ENG_MEDIA_FILE gets its plain
    // object whatever its command is.
    request->GetType(&type);
    if (type == ENG_MEDIA_FILE) {
        // The file alone: a plain file object, nothing parsed.
        EngRef<IEngMediaObj> file;
        const HRESULT hr = CreateEngObject<FileObj>(file.Put());
        if (FAILED(hr)) return hr;
        EngineString location;
        request->GetSrcLoc(location);
        file->SetSrcLoc(location);
        *result = file.Detach();
        return S_OK;
    }

    MediaCmd cmd;
    request->GetCmd(cmd);
    switch (cmd.Command()) {
        // Only a read goes on below the switch.
        case ENG_CMD_READ:
            break;
        case ENG_CMD_WRITE:
            return HandleWrite(request, result);
        case ENG_CMD_EXECUTE:
            return MediaHandler::Handle(request, result);
        default:
            return E_FAIL;
    }

    EngineString location;
    if (FAILED(request->GetSrcLoc(location))) return E_ABORT;

    VTL_FileType fileClass = VTL_FILE_UNKNOWN;
    // The return value can be ignored: on failure fileClass is VTL_FILE_UNKNOWN, and the file is
    // still offered to all four handlers unless a filter is set.
    ClassifyExtension(location, &fileClass);

    EngineString options;
    if (SUCCEEDED(request->GetSrcOption(options))) {
        options.MakeUpper();
        // An option text that is just the key has length 8 and filters nothing.
        if (options.Find(kFilterKey) >= 0 && options.GetLength() > 8) {
            // A file the filter rejects reaches no kind handler.
            if (FAILED(ApplyFilter(options, fileClass, location))) return E_ABORT;
        }
    }

    VTL_FileType found = VTL_FILE_UNKNOWN;
    if (fileClass != VTL_FILE_UNKNOWN && RunKindHandler(fileClass, request, result)) found = fileClass;
    // The class that has just refused is passed along so that it is not run twice. A song.mp3
    // refused by the audio handler goes to video, image and playlist.
    if (found == VTL_FILE_UNKNOWN) TryKindHandlers(fileClass, &found, request, result);
    return found != VTL_FILE_UNKNOWN ? S_OK : E_FAIL;
}

HRESULT FileHandler::TryKindHandlers(VTL_FileType tried, VTL_FileType* found, IEngMediaObj* request,
                                     IEngMediaObj** result) {
    if (!found || !request || !result) return E_POINTER;
    *found = VTL_FILE_UNKNOWN;
    for (VTL_FileType fileClass : kKindOrder) {
        // With VTL_FILE_UNKNOWN as tried nothing is skipped, as kKindOrder does not hold it.
        if (fileClass == tried) continue;
        if (RunKindHandler(fileClass, request, result)) {
            *found = fileClass;
            break;
        }
    }
    return S_OK;
}

// Source and destination are both read before anything is added. On failure after the destination
// was read, the result is released and cleared.
HRESULT FileHandler::HandleWrite(IEngMediaObj* request, IEngMediaObj** result) {
    if (!request || !result) return E_POINTER;

    EngineString srcLoc, srcOption, destLoc, destOption;
    request->GetSrcLoc(srcLoc);
    request->GetSrcOption(srcOption);
    request->GetDestLoc(destLoc);
    request->GetDestOption(destOption);
    const MediaCmd reading(ENG_CMD_READ, ENG_OP_SYNC);

    // Read the source.
    EngRef<IEngMediaObj> srcRequest;
    // A request of its own, so the caller's request keeps its command and locations.
    if (FAILED(CreateEngMediaObj(srcRequest.Put()))) return E_FAIL;
    srcRequest->SetSrcLoc(srcLoc);
    srcRequest->SetSrcOption(srcOption);
    srcRequest->SetCmd(reading);
    EngRef<IEngMediaObj> source;
    // Goes through the whole read path, so a filter in the source option can end the write here.
    HRESULT hr = Handle(srcRequest.Get(), source.Put());
    if (FAILED(hr)) return hr;

    // The destination must be a file, read as a playlist.
    EngMediaType destType = ENG_MEDIA_UNKNOWN;
    if (FAILED(ClassifyLocation(destLoc, &destType)) || destType != ENG_MEDIA_FILE) return E_NOTIMPL;

    EngRef<IEngMediaObj> destRequest;
    if (FAILED(CreateEngMediaObj(destRequest.Put()))) return E_FAIL;
    destRequest->SetCmd(reading);
    destRequest->SetSrcLoc(destLoc);
    destRequest->SetSrcOption(destOption);
    hr = Handle(destRequest.Get(), result);
    if (FAILED(hr)) return hr;
    // Only a success with a result goes on; anything else has nothing to fill.
    if (!*result) return E_FAIL;

    IEngMediaObj* dest = *result;
    // The object was read with the destination as its source. It now gets the locations and
    // command of the write; a FileObj then takes its file information from the destination.
    dest->SetSrcLoc(srcLoc);
    dest->SetSrcOption(srcOption);
    dest->SetDestLoc(destLoc);
    dest->SetDestOption(destOption);
    dest->SetCmd(MediaCmd(ENG_CMD_WRITE, ENG_OP_SYNC));

    // The caller must not receive a reference together with an error, so each failure from here on
    // returns through this.
    const auto fail = [result](HRESULT code) {
        (*result)->Release();
        *result = nullptr;
        return code;
    };
    EngRef<IEngFileObj> file;
    hr = EngQuery(dest, file.Put());
    if (FAILED(hr)) return fail(hr);
    VTL_FileType destClass = VTL_FILE_UNKNOWN;
    file->GetFileType(&destClass);
    // Any kind handler may have accepted the destination; only a playlist can take an entry.
    if (destClass != VTL_PL_FILE) return fail(E_NOTIMPL);
    EngRef<IEngPlaylist> playlist;
    hr = EngQuery(dest, playlist.Put());
    if (FAILED(hr)) return fail(hr);
    hr = playlist->AddEntry(source.Get());
    if (FAILED(hr)) return fail(hr);
    // Called once the entry is in; its failure fails the whole write.
    hr = playlist->Finish();
    if (FAILED(hr)) return fail(hr);
    return S_OK;
}
