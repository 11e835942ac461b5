// The command value of a request: command, operation mode and an optional
// parameters object, copied into and out of every media object.
#pragma once

#include <vtlqro/vtlbase.h>

#include "engine/eng_types.h"

struct IEngMediaCmdParams;

class MediaCmd {
public:
    MediaCmd() = default;
    // Takes a reference of its own to params.
    MediaCmd(EngCmd command, EngOpMode mode, IEngMediaCmdParams* params = nullptr);
    MediaCmd(const MediaCmd& other);
    // Shares the other's parameters object: the new reference is taken
    // before the old one is dropped, so a shared object stays alive.
    MediaCmd& operator=(const MediaCmd& other);
    ~MediaCmd();

    EngCmd Command() const { return command_; }
    EngOpMode Mode() const { return mode_; }
    void SetCommand(EngCmd command) { command_ = command; }
    void SetMode(EngOpMode mode) { mode_ = mode; }
    void SetParams(IEngMediaCmdParams* params);
    bool HasParams() const { return params_ != nullptr; }

    // The parameters object with a reference for the caller; E_FAIL when
    // none is held.
    HRESULT GetParams(IEngMediaCmdParams** out) const;

    // A command is usable when it is not ENG_CMD_NONE and either runs
    // synchronously or carries a parameters object that has data.
    BOOL IsUsable() const;

private:
    EngCmd command_ = ENG_CMD_NONE;
    EngOpMode mode_ = ENG_OP_SYNC;
    IEngMediaCmdParams* params_ = nullptr;
};
