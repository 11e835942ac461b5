// The folder handler: a WRITE whose source is a folder (a directory, a
// wildcard name or a drive root) reads the destination as a playlist and
// offers it every matching file of the folder, a folder's own files before
// its sub-folders ("+recursive" descends). Files are read only when the
// destination answers IEngPlaylist; no result of this system does, so every
// write ends in an error once the folder has been walked. READ and EXECUTE
// are not implemented.
#pragma once

#include <string>
#include <vector>

#include "engine/handler_creators.h"
#include "engine/media_handler.h"

class FolderHandler : public MediaHandler {
public:
    // creators: where the file handler comes from; with null it is refused.
    FolderHandler(IUnknown* outer, const HandlerCreators* creators);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;
    HRESULT HandleWrite(IEngMediaObj* request, IEngMediaObj** result);

    // Offers the folder's files to destination, then walks its sub-folders
    // when recursive. A folder already on the walk (reached again through a
    // link) is not walked again. E_FAIL when the folder cannot be listed.
    HRESULT ScanFolder(const EngineString& folder, bool recursive, IEngMediaObj* destination);
    // S_FALSE when the pattern refuses the path.
    HRESULT AddFile(const EngineString& path, IEngMediaObj* destination);
    // S_OK when the path passes the pattern's "*.ext" and "name.*" forms.
    HRESULT MatchPattern(const EngineString& path) const;

    void SetPattern(const EngineString& pattern) { pattern_ = pattern; }
    const EngineString& Pattern() const { return pattern_; }

protected:
    ~FolderHandler() override = default;

private:
    // Reads path as a request with the option given; the result on success.
    HRESULT ReadFile(const EngineString& path, const EngineString& option, IEngMediaObj** result);

    const HandlerCreators* creators_;
    EngineString pattern_ = "*";
    // The real folders of the walk from its start to the current one.
    std::vector<std::string> walk_;
};
