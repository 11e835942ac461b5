// The probe's printers: one table per public interface, each row a getter
// that takes no input and the printer of what it answers. A later interface
// or getter is one more table or row in probe_print.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vtlqro/vtlqro.h>

#include "probe/probe_value.h"

// "S_OK", "E_FAIL", ... or "0x80070002" for a code without a name.
std::string HresultName(HRESULT hr);

struct ProbeGetter {
    const char* name;
    // Calls the getter on the interface (obtained for the table's id) and
    // prints its answer; frees whatever the answer handed over.
    ProbeValue (*print)(IUnknown* itf);
};

struct ProbeInterface {
    const char* name;
    const IID* iid;
    const ProbeGetter* getters;
    std::size_t count;
};

// The tables, in the type library's order, then IVTLVdoContainer.
const ProbeInterface* ProbeInterfaces(std::size_t* count);

// Every interface of the tables that the object answers, each with the
// output of its getters: {"IVTLFileObj": {"GetFileType": ..., ...}, ...}.
// Without the segment, IVTLMediaSeg is left out: its getters decode, the
// information getters only parse.
ProbeValue DescribeInterfaces(IUnknown* object, bool withSegment = true);

// Field lists of the records, as the type library names the fields.
enum class FieldKind {
    kU8,
    kU16,
    kU32,
    kI32,
    kI64,
    kF32,
    kF64,
    kChar,
    kBstr,
    kEnum,
    kRecord,
    kFormatBlock,
    kMediaBuf
};

struct EnumName {
    std::int32_t value;
    const char* name;
};

struct EnumTable {
    const char* name;
    const EnumName* values;
    std::size_t count;
};

struct RecordDesc;

struct FieldDesc {
    const char* name;
    FieldKind kind;
    std::size_t offset;
    std::size_t count;  // elements of an in-place array, 1 otherwise
    const EnumTable* enumTable;
    const RecordDesc* record;
};

struct RecordDesc {
    const char* name;
    std::size_t size;
    const FieldDesc* fields;
    std::size_t count;
};

// The record's fields in order (enumeration values by their names, BSTRs
// as UTF-8, long byte arrays as text up to their first 0).
ProbeValue PrintRecord(const RecordDesc& desc, const void* record);
// Releases what the record owns: its BSTRs, its format block (task
// allocator) and its buffer reference.
void FreeRecord(const RecordDesc& desc, void* record);
// The name of an enumeration value, or its number.
ProbeValue EnumValue(const EnumTable& table, std::int32_t value);

// Record and enumeration tables by name (for tests and the thumbnail path).
const RecordDesc* FindRecord(const char* name);
const EnumTable* FindEnum(const char* name);
