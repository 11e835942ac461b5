// The module's public surface: basic types, code values, records and
// interfaces.
#pragma once

#include "vtlqro/vtl_enums.h"
#include "vtlqro/vtl_interfaces.h"
#include "vtlqro/vtl_records.h"
#include "vtlqro/vtlbase.h"
