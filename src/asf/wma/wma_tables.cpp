/*
 * Builds one immutable table set on the first call and hands out references to it.
 */
#include "asf/wma/wma_tables.h"

const WmaTables& wma_builtin_tables() {
    static const WmaTables tables{};
    return tables;
}
