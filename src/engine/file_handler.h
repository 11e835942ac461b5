// The file handler: types a file by the end of its name, applies the
// client's "-FILTER=" option, and hands the file to the kind handler of its
// class, then to the others; for a write, reads the source and adds it to
// the destination's playlist.
#pragma once

#include "engine/handler_creators.h"
#include "engine/media_handler.h"

class FileHandler : public MediaHandler {
public:
    // creators: where the kind handlers come from; with null every kind
    // handler is refused.
    FileHandler(IUnknown* outer, const HandlerCreators* creators);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // The class (VTL_FileType numbering) that the end of path names; E_FAIL
    // and 0 when no row of the extension table matches.
    static HRESULT ClassifyExtension(const EngineString& path, VTL_FileType* fileClass);

    // Offers the request to every kind handler but the one of tried, in the
    // order audio, video, image, playlist, until one accepts; *found is the
    // class accepted or 0. S_OK either way.
    HRESULT TryKindHandlers(VTL_FileType tried, VTL_FileType* found, IEngMediaObj* request,
                            IEngMediaObj** result);

    HRESULT HandleWrite(IEngMediaObj* request, IEngMediaObj** result);

protected:
    ~FileHandler() override = default;

private:
    const HandlerCreator& KindCreator(VTL_FileType fileClass) const;
    // Creates and runs the kind handler of one class; true when it accepted.
    bool RunKindHandler(VTL_FileType fileClass, IEngMediaObj* request, IEngMediaObj** result);

    const HandlerCreators* creators_;
};

struct ExtensionClassRow {
    const char* extension;  // with its leading dot; empty ends the table
    VTL_FileType fileClass;
};
inline constexpr int kExtensionClassRows = 51;
extern const ExtensionClassRow ExtensionClassTable[kExtensionClassRows];
