/*
 * Supplies the empty handler table and runs single creators, turning a success without a handler
 * into E_FAIL.
 */
#include "engine/handler_creators.h"

const HandlerCreators& NoHandlerCreators() {
    static const HandlerCreators none;
    return none;
}

HRESULT CreateHandler(const HandlerCreator& creator, const HandlerCreators& creators,
                      IEngMediaAgent** handler) {
    if (!handler) return E_POINTER;
    *handler = nullptr;
    if (!creator) return E_FAIL;
    const HRESULT hr = creator(creators, handler);
    if (SUCCEEDED(hr) && *handler) return hr;
    // A failing creator may have left a handler, whose reference is dropped.
    if (*handler) (*handler)->Release();
    *handler = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
}
