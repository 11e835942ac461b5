// The platform layer as the rest of the system sees it: Windows-style names
// and types over our own Linux implementation. Code outside src/platform
// includes this header (or one of the area headers) and nothing from POSIX
// or Linux for these services.
#pragma once

#include <vtlqro/vtlbase.h>

#include "platform/codepage.h"
#include "platform/guid_text.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/find_file.h"
#include "platform/file_time.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/cpu.h"
#include "platform/crt_io.h"
#include "platform/mbstring.h"
#include "platform/engine_string.h"
