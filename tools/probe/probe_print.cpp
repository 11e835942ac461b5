/*
 * Asks an object for the interfaces listed in kInterfaces and turns what their getters return into
 * a tree of ProbeValue. DescribeInterfaces runs the getters of each interface found; the table
 * entries made with PROBE_RECORD go through CallRecord, which passes a zeroed record to the
 * getter, prints it with PrintRecord and then releases its contents with FreeRecord. Printing and
 * freeing walk the same field descriptions, so a wrong kind there affects both. A failed getter
 * becomes an error value in the tree, and the walk goes on with the next one.
 */
#include "probe/probe_print.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "hresult_names.h"
#include "probe/probe_notes.h"
#include "probe/probe_text.h"

namespace {

// Bytes per element of each kind. Pointer kinds follow the pointer size of the build. The 0 for
// kRecord means that the kind alone does not give a width, so CheckedOffset then tests only that
// the count divides the field.
constexpr std::size_t ElementSize(FieldKind kind) {
    switch (kind) {
        case FieldKind::kU8:
        case FieldKind::kChar:
            return 1;
        case FieldKind::kU16:
            return 2;
        case FieldKind::kU32:
        case FieldKind::kI32:
        case FieldKind::kF32:
        case FieldKind::kEnum:
            return 4;
        case FieldKind::kI64:
        case FieldKind::kF64:
            return 8;
        case FieldKind::kBstr:
        case FieldKind::kFormatBlock:
        case FieldKind::kMediaBuf:
            return sizeof(void*);
        case FieldKind::kRecord:
            return 0;
    }
    return 0;
}

// The offset of a field whose width matches its kind; a table that no
// longer matches the header does not compile.
consteval std::size_t CheckedOffset(std::size_t offset, std::size_t memberSize, FieldKind kind,
                                    std::size_t count) {
    const std::size_t element = ElementSize(kind);
    // A constant expression may not reach a throw, which is what turns a mismatch into a compile
    // error. The test for 0 has to come first, since the remainder by 0 is undefined.
    if (count == 0 || memberSize % count != 0) throw "field count does not fit the field";
    // For example, a kU16 field with a count of 4 must be exactly 8 bytes wide.
    if (element != 0 && memberSize != element * count) throw "field width differs from its kind";
    return offset;
}

// Defined only for the include that follows. Name, offset and width come from the struct member
// itself, so a renamed member stops the build; kind and count are stated separately and are
// checked against the width.
#define PROBE_FIELD(R, f, kind, count, en, rec)                                                              \
    FieldDesc {                                                                                              \
#f, FieldKind::kind, CheckedOffset(offsetof(R, f), sizeof(R::f), FieldKind::kind, count), count, en, \
            rec                                                                                              \
    }

#include "probe/probe_tables.inc"

#undef PROBE_FIELD

// More entries than any source can hold (a transport stream has 13-bit
// PIDs, a CD at most 99 tracks): a count above it is not believed.
constexpr DWORD kMaxIndexed = 8192;
// Format blocks are headers of a few hundred bytes.
constexpr DWORD kMaxBlockBytes = 4096;

// Copies the bytes out, so the address needs no alignment for T. The index counts elements, not
// bytes: offset 8, index 2 and a 4-byte T read from byte 16.
template <class T>
T Read(const void* record, std::size_t offset, std::size_t index = 0) {
    T v;
    std::memcpy(&v, static_cast<const BYTE*>(record) + offset + index * sizeof(T), sizeof(T));
    return v;
}

// Sets one element to zero after its resource is given up, so that a second FreeRecord on the same
// record finds null there.
template <class T>
void Clear(void* record, std::size_t offset, std::size_t index = 0) {
    const T zero{};
    std::memcpy(static_cast<BYTE*>(record) + offset + index * sizeof(T), &zero, sizeof(T));
}

// Two digits per byte, high half first: 0x1F gives "1f". The count is widened before doubling, so
// the product is formed in size_t and not in DWORD.
std::string Hex(const BYTE* bytes, DWORD count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 2);
    for (DWORD i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Bytes up to the first 0 (or the end), each byte one character.
std::string ByteText(const BYTE* bytes, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && bytes[i]; ++i) {
        const BYTE b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Bytes from 0x80 up are read as Latin-1 and written as two bytes of UTF-8: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Makes the value of element i of one field. Character and format block fields have no value per
// element; FieldValue handles them as a whole before it gets here, and the default value at the
// end covers them otherwise.
ProbeValue ScalarAt(const FieldDesc& f, const void* rec, std::size_t i) {
    switch (f.kind) {
        case FieldKind::kU8:
            return ProbeValue::Unsigned(Read<BYTE>(rec, f.offset, i));
        case FieldKind::kU16:
            return ProbeValue::Unsigned(Read<WORD>(rec, f.offset, i));
        case FieldKind::kU32:
            return ProbeValue::Unsigned(Read<DWORD>(rec, f.offset, i));
        case FieldKind::kI32:
            return ProbeValue::Signed(Read<LONG>(rec, f.offset, i));
        case FieldKind::kI64:
            return ProbeValue::Signed(Read<LONGLONG>(rec, f.offset, i));
        case FieldKind::kF32:
            return ProbeValue::Real(Read<FLOAT>(rec, f.offset, i));
        case FieldKind::kF64:
            return ProbeValue::Real(Read<DOUBLE>(rec, f.offset, i));
        case FieldKind::kBstr:
            return ProbeValue::String(BstrToUtf8(Read<BSTR>(rec, f.offset, i)));
        case FieldKind::kEnum:
            return EnumValue(*f.enumTable, Read<std::int32_t>(rec, f.offset, i));
        case FieldKind::kRecord:
            // Nested records lie one after another, so the stride is the size of the inner record.
            // Going through PrintRecord also gives the inner record the notes of its own type.
            return PrintRecord(*f.record, static_cast<const BYTE*>(rec) + f.offset + i * f.record->size);
        case FieldKind::kMediaBuf: {
            // The pointer is only borrowed from the record: no reference is added, so none is
            // released here. FreeRecord gives up the record's own reference later, which is why
            // printing has to come first.
            IVTLMediaBuf* buf = Read<IVTLMediaBuf*>(rec, f.offset, i);
            if (!buf) return ProbeValue();
            ProbeValue v = ProbeValue::Object();
            BYTE* data = nullptr;
            DWORD length = 0;
            const HRESULT hr = buf->GetBufferAndLength(&data, &length);
            v.Add("length", FAILED(hr) ? ProbeValue::Error(HresultName(hr)) : ProbeValue::Unsigned(length));
            DWORD max = 0;
            // Asked for even when the first call failed, so that one failing getter does not hide
            // the other's answer.
            const HRESULT hm = buf->GetMaxLength(&max);
            v.Add("maxLength", FAILED(hm) ? ProbeValue::Error(HresultName(hm)) : ProbeValue::Unsigned(max));
            return v;
        }
        case FieldKind::kChar:
        case FieldKind::kFormatBlock:
            break;
    }
    return ProbeValue();
}

const FieldDesc* FieldNamed(const RecordDesc& desc, const char* name) {
    for (std::size_t i = 0; i < desc.count; ++i)
        if (std::strcmp(desc.fields[i].name, name) == 0) return &desc.fields[i];
    return nullptr;
}

// Chooses the form of a whole field: text, hex digits, a single value or an array. The tests for
// text and format blocks must stay ahead of the general path, because ScalarAt would split or drop
// such fields.
ProbeValue FieldValue(const RecordDesc& desc, const FieldDesc& f, const void* rec) {
    const BYTE* base = static_cast<const BYTE*>(rec) + f.offset;
    if (f.kind == FieldKind::kChar) return ProbeValue::String(ByteText(base, f.count));
    // A byte field of more than 16 elements is taken as text and ends at its first 0; with 16 or
    // fewer it is printed as numbers, zeros included.
    if (f.kind == FieldKind::kU8 && f.count > 16) return ProbeValue::String(ByteText(base, f.count));
    if (f.kind == FieldKind::kFormatBlock) {
        const BYTE* block = Read<BYTE*>(rec, f.offset);
        // The pointer does not tell how long its block is; the length is read from the field
        // "cbFormat" of the same record. Without such a field the length counts as 0 and no bytes
        // are read.
        const FieldDesc* size = FieldNamed(desc, "cbFormat");
        const DWORD length = size ? Read<DWORD>(rec, size->offset) : 0;
        if (!block || length == 0) return ProbeValue();
        // A longer block is cut: 5000 bytes give the first 4096, that is 8192 hex digits, with no
        // mark of the cut.
        return ProbeValue::String(Hex(block, length < kMaxBlockBytes ? length : kMaxBlockBytes));
    }
    // A field with a count of 1 prints as a bare value and not as an array of one.
    if (f.count == 1) return ScalarAt(f, rec, 0);
    ProbeValue items = ProbeValue::Array();
    for (std::size_t i = 0; i < f.count; ++i) items.Push(ScalarAt(f, rec, i));
    return items;
}

// Getter helpers. Records start zeroed, so a getter that fails or leaves
// fields alone hands nothing stale to the printer or to FreeRecord.

ProbeValue Failure(HRESULT hr) { return ProbeValue::Error(HresultName(hr)); }

// The record is freed after a failure too, because a getter may have filled some fields before it
// failed. Printing comes before freeing, since the fields still point to their strings and blocks
// until then.
template <class R, class Call>
ProbeValue CallRecord(const RecordDesc& desc, Call call) {
    R rec{};
    const HRESULT hr = call(&rec);
    ProbeValue v = FAILED(hr) ? Failure(hr) : PrintRecord(desc, &rec);
    FreeRecord(desc, &rec);
    return v;
}

// The value starts at 0, so a getter that reports success without writing yields whatever the
// table has for 0. A value without a name comes out as a number.
template <class E, class Call>
ProbeValue CallEnum(const EnumTable& table, Call call) {
    E value = static_cast<E>(0);
    const HRESULT hr = call(&value);
    return FAILED(hr) ? Failure(hr) : EnumValue(table, static_cast<std::int32_t>(value));
}

// Meant for unsigned counts, as its uses with UINT and DWORD show: the result is handed on as an
// unsigned value.
template <class N, class Call>
ProbeValue CallNumber(Call call) {
    N value = 0;
    const HRESULT hr = call(&value);
    return FAILED(hr) ? Failure(hr) : ProbeValue::Unsigned(value);
}

// The string belongs to the caller once the getter returns, so it is freed after the conversion,
// and on failure as well. SysFreeString accepts null, so an untouched pointer needs no test.
template <class Call>
ProbeValue CallText(Call call) {
    BSTR text = nullptr;
    const HRESULT hr = call(&text);
    ProbeValue v = FAILED(hr) ? Failure(hr) : ProbeValue::String(BstrToUtf8(text));
    SysFreeString(text);
    return v;
}

template <class I>
I* As(IUnknown* u) {
    return static_cast<I*>(u);
}

// Another interface of the same object, for the count of an indexed getter.
template <class I>
I* Sibling(IUnknown* u, const IID& iid) {
    // On success the caller holds a new reference and must release it; null stands for an
    // interface that the object does not offer.
    void* p = nullptr;
    if (FAILED(u->QueryInterface(iid, &p)) || !p) return nullptr;
    return static_cast<I*>(p);
}

// One table entry: the method name, which becomes the key in the output, and a function that calls
// it. The record type is pasted into kRecord_, so a descriptor of exactly that name must exist.
#define PROBE_RECORD(I, M, R)                                                                             \
    {                                                                                                     \
#M, [](IUnknown * u) { return CallRecord<R>(kRecord_##R, [u](R* r) { return As<I>(u)->M(r); }); } \
    }
// As for records, but the type name selects its table of names through kEnumTable_.
#define PROBE_ENUM(I, M, E)                                                                                \
    {                                                                                                      \
#M, [](IUnknown * u) { return CallEnum<E>(kEnumTable_##E, [u](E* e) { return As<I>(u)->M(e); }); } \
    }
// For getters that return one BSTR; CallText frees it.
#define PROBE_TEXT(I, M)                                                                   \
    {                                                                                      \
#M, [](IUnknown * u) { return CallText([u](BSTR* t) { return As<I>(u)->M(t); }); } \
    }

// The two calls are reported separately, so one may show an error next to the other's value. The
// command stays the caller's to release.
ProbeValue PrintMediaCmd(IVTLMediaCmd* cmd) {
    ProbeValue v = ProbeValue::Object();
    v.Add("GetCmd", CallEnum<VTLCMD>(kEnumTable_VTLCMD, [cmd](VTLCMD* c) { return cmd->GetCmd(c); }));
    v.Add("GetOPMode", CallEnum<VTLMediaOPMode>(kEnumTable_VTLMediaOPMode,
                                                [cmd](VTLMediaOPMode* m) { return cmd->GetOPMode(m); }));
    return v;
}

// Success with no command gives the default value and not an error. The reference that GetMediaCmd
// returned is released only after the command has been printed.
ProbeValue GetMediaCmdOf(IUnknown* u) {
    IVTLMediaCmd* cmd = nullptr;
    const HRESULT hr = As<IVTLMediaObj>(u)->GetMediaCmd(&cmd);
    if (FAILED(hr)) return Failure(hr);
    if (!cmd) return ProbeValue();
    ProbeValue v = PrintMediaCmd(cmd);
    cmd->Release();
    return v;
}

// Shows only that parameters exist: the object is released at once and its interface name is
// printed in its place.
ProbeValue GetOptionalParamsOf(IUnknown* u) {
    IVTLMediaCmdParams* params = nullptr;
    const HRESULT hr = As<IVTLMediaCmd>(u)->GetOptionalParams(&params);
    if (FAILED(hr)) return Failure(hr);
    if (!params) return ProbeValue();
    params->Release();
    return ProbeValue::Name("IVTLMediaCmdParams");
}

// The call needs a place for the data pointer, but only the length is printed; the bytes are not
// read.
ProbeValue GetBufferAndLengthOf(IUnknown* u) {
    BYTE* data = nullptr;
    DWORD length = 0;
    const HRESULT hr = As<IVTLMediaBuf>(u)->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) return Failure(hr);
    ProbeValue v = ProbeValue::Object();
    v.Add("length", ProbeValue::Unsigned(length));
    return v;
}

// Lists the tracks by asking for the count first and then for each index from 0. A track that
// fails adds an error entry, so positions in the array still match the track indexes.
ProbeValue GetTrackInfoOf(IUnknown* u) {
    IVTLCDDB* cddb = As<IVTLCDDB>(u);
    UINT count = 0;
    const HRESULT hr = cddb->GetTrackCount(&count);
    if (FAILED(hr)) return Failure(hr);
    ProbeValue tracks = ProbeValue::Array();
    // GetTrackInfo takes the record before the index, the other way round from the transport
    // stream getters.
    for (UINT i = 0; i < count && i < kMaxIndexed; ++i)
        tracks.Push(CallRecord<VTL_CDDB_TrackInfo>(
            kRecord_VTL_CDDB_TrackInfo,
            [cddb, i](VTL_CDDB_TrackInfo* r) { return cddb->GetTrackInfo(r, i); }));
    return tracks;
}

// The program count of a transport stream, from IVTLTSSystem.
HRESULT ProgramCount(IUnknown* u, DWORD* count) {
    // The count comes from another interface of the same object, so an object without IVTLTSSystem
    // fails with E_NOINTERFACE and the callers report that. The reference is needed for one call
    // only.
    IVTLTSSystem* ts = Sibling<IVTLTSSystem>(u, IID_IVTLTSSystem);
    if (!ts) return E_NOINTERFACE;
    VTL_TSSystemInfo info{};
    const HRESULT hr = ts->GetTSSystemInfo(&info);
    ts->Release();
    *count = info.nPrgmNum;
    return hr;
}

// With no programs the result is an empty array, which differs from the error given when the count
// cannot be had.
ProbeValue GetTSPrgmInfoOf(IUnknown* u) {
    DWORD programs = 0;
    const HRESULT hr = ProgramCount(u, &programs);
    if (FAILED(hr)) return Failure(hr);
    IVTLTSPrgmInfo* prgm = As<IVTLTSPrgmInfo>(u);
    ProbeValue list = ProbeValue::Array();
    for (DWORD p = 0; p < programs && p < kMaxIndexed; ++p)
        list.Push(CallRecord<VTL_TSPrgmInfo>(
            kRecord_VTL_TSPrgmInfo, [prgm, p](VTL_TSPrgmInfo* r) { return prgm->GetTSPrgmInfo(p, r); }));
    return list;
}

// Returns a list of lists: the outer position is the program, the inner one the stream. Two other
// interfaces are needed first, one for the number of programs and one for the number of streams in
// each.
ProbeValue GetTSPMTInfoOf(IUnknown* u) {
    DWORD programs = 0;
    const HRESULT hr = ProgramCount(u, &programs);
    if (FAILED(hr)) return Failure(hr);
    IVTLTSPrgmInfo* prgm = Sibling<IVTLTSPrgmInfo>(u, IID_IVTLTSPrgmInfo);
    if (!prgm) return Failure(E_NOINTERFACE);
    IVTLTSPMTInfo* pmt = As<IVTLTSPMTInfo>(u);
    ProbeValue list = ProbeValue::Array();
    for (DWORD p = 0; p < programs && p < kMaxIndexed; ++p) {
        VTL_TSPrgmInfo info{};
        const HRESULT hp = prgm->GetTSPrgmInfo(p, &info);
        // The error takes the program's place in the list, so the entries after it keep their
        // positions.
        if (FAILED(hp)) {
            list.Push(Failure(hp));
            continue;
        }
        ProbeValue streams = ProbeValue::Array();
        // The stream count is signed. Cast directly, -1 would become 4294967295 and the loop would
        // run up to kMaxIndexed; a negative count is treated as no streams.
        const DWORD count = info.nStreamNum > 0 ? static_cast<DWORD>(info.nStreamNum) : 0;
        for (DWORD s = 0; s < count && s < kMaxIndexed; ++s)
            streams.Push(CallRecord<VTL_TSPMTInfo>(
                kRecord_VTL_TSPMTInfo, [pmt, p, s](VTL_TSPMTInfo* r) { return pmt->GetTSPMTInfo(p, s, r); }));
        list.Push(std::move(streams));
    }
    // Gives back the reference from Sibling. The loop above only continues and never returns, so
    // this line is reached on every path that obtained one.
    prgm->Release();
    return list;
}

// Getters run in table order. Each entry must name the interface that the table is paired with in
// kInterfaces, since the pointer passed in is cast to it without a check.
const ProbeGetter kACDObj[] = {
    PROBE_ENUM(IVTLACDObj, GetACDType, VTL_ACDType),
    PROBE_RECORD(IVTLACDObj, GetACDInfo, VTL_ACDInfo),
};
const ProbeGetter kCDDB[] = {
    PROBE_ENUM(IVTLCDDB, GetState, VTL_CDDB_STATE),
    PROBE_RECORD(IVTLCDDB, GetAlbumInfo, VTL_CDDB_AlbumInfo),
    {"GetTrackCount",
     [](IUnknown* u) {
         return CallNumber<UINT>([u](UINT* n) { return As<IVTLCDDB>(u)->GetTrackCount(n); });
     }},
    {"GetTrackInfo", GetTrackInfoOf},
};
const ProbeGetter kDISCObj[] = {
    PROBE_ENUM(IVTLDISCObj, GetDiscType, VTL_DISCType),
    PROBE_RECORD(IVTLDISCObj, GetDiscInfo, VTL_DiscInfo),
};
const ProbeGetter kCDObj[] = {
    PROBE_ENUM(IVTLCDObj, GetCDType, VTL_CDType),
    PROBE_RECORD(IVTLCDObj, GetCDInfo, VTL_CDInfo),
};
const ProbeGetter kFileObj[] = {
    PROBE_ENUM(IVTLFileObj, GetFileType, VTL_FileType),
    PROBE_RECORD(IVTLFileObj, GetFileInfo, VTL_FileInfo),
};
const ProbeGetter kAdo[] = {
    PROBE_ENUM(IVTLAdo, GetAdoType, VTL_AdoType),
    PROBE_RECORD(IVTLAdo, GetAdoInfo, VTL_AdoInfo),
};
const ProbeGetter kMPEGAdo[] = {PROBE_RECORD(IVTLMPEGAdo, GetMPEGAdoInfo, VTL_MPEGAdoInfo)};
const ProbeGetter kID3[] = {
    PROBE_RECORD(IVTLID3, GetID3Info, VTL_ID3Info),
    PROBE_RECORD(IVTLID3, GetID3v2Info, VTL_ID3v2Info),
};
const ProbeGetter kWMA[] = {PROBE_RECORD(IVTLWMA, GetWMAInfo, VTL_WMAInfo)};
const ProbeGetter kVdo[] = {
    PROBE_ENUM(IVTLVdo, GetVdoType, VTL_VdoType),
    PROBE_RECORD(IVTLVdo, GetVdoInfo, VTL_VdoInfo),
};
const ProbeGetter kWMV[] = {PROBE_RECORD(IVTLWMV, GetWMVInfo, VTL_WMVInfo)};
const ProbeGetter kAVI[] = {
    PROBE_RECORD(IVTLAVI, GetAVISystemInfo, VTL_AVISystemInfo),
    PROBE_RECORD(IVTLAVI, GetAVIVdoInfo, VTL_AVIVdoInfo),
    PROBE_RECORD(IVTLAVI, GetAVIAdoInfo, VTL_AVIAdoInfo),
};
const ProbeGetter kIMG[] = {
    PROBE_ENUM(IVTLIMG, GetImgType, VTL_ImgType),
    PROBE_RECORD(IVTLIMG, GetImgInfo, VTL_ImgInfo),
};
const ProbeGetter kJPEG[] = {PROBE_RECORD(IVTLJPEG, GetJPEGInfo, VTL_JPEGInfo)};
const ProbeGetter kPNG[] = {PROBE_RECORD(IVTLPNG, GetPNGInfo, PNGInfo)};
const ProbeGetter kBMP[] = {PROBE_RECORD(IVTLBMP, GetBMPInfo, VTL_BMPInfo)};
const ProbeGetter kGIF[] = {PROBE_RECORD(IVTLGIF, GetGIFInfo, VTL_GIFInfo)};
const ProbeGetter kMPEGVdo[] = {PROBE_RECORD(IVTLMPEGVdo, GetMPEGVdoInfo, VTL_MPEGVdoInfo)};
const ProbeGetter kMPEGSystem[] = {PROBE_ENUM(IVTLMPEGSystem, GetMPEGSystemType, VTL_MPEGSystemType)};
const ProbeGetter kPSSystem[] = {PROBE_RECORD(IVTLPSSystem, GetPSSystemInfo, VTL_PSSystemInfo)};
const ProbeGetter kTSSystem[] = {PROBE_RECORD(IVTLTSSystem, GetTSSystemInfo, VTL_TSSystemInfo)};
// The getter takes a program and a stream index, which PROBE_RECORD cannot supply, so a function
// of its own does the loops.
const ProbeGetter kTSPMTInfo[] = {{"GetTSPMTInfo", GetTSPMTInfoOf}};
const ProbeGetter kTSPrgmInfo[] = {{"GetTSPrgmInfo", GetTSPrgmInfoOf}};
const ProbeGetter kLPCM[] = {PROBE_RECORD(IVTLLPCM, GetLPCMInfo, VTL_LPCMInfo)};
const ProbeGetter kAC3[] = {PROBE_RECORD(IVTLAC3, GetAC3Info, VTL_AC3Info)};
const ProbeGetter kAAC[] = {PROBE_RECORD(IVTLAAC, GetAACInfo, VTL_AACInfo)};
// Shares record types with the tables for MPEG video and AAC, so those fields print and free the
// same way here.
const ProbeGetter kMPEG4[] = {
    PROBE_RECORD(IVTLMPEG4, GetMPEGSystemInfo, VTL_MPEGSystemInfo),
    PROBE_RECORD(IVTLMPEG4, GetMPEGVdoInfo, VTL_MPEGVdoInfo),
    PROBE_RECORD(IVTLMPEG4, GetAACInfo, VTL_AACInfo),
};
const ProbeGetter kM4A[] = {PROBE_RECORD(IVTLM4A, GetM4AInfo, VTL_M4AInfo)};
const ProbeGetter kH264[] = {PROBE_RECORD(IVTLH264, GetH264Info, VTL_MPEGVdoInfo)};
const ProbeGetter kPCX[] = {PROBE_RECORD(IVTLPCX, GetPCXInfo, PCXInfo)};
const ProbeGetter kTGA[] = {PROBE_RECORD(IVTLTGA, GetTGAInfo, TGAInfo)};
const ProbeGetter kWAV[] = {PROBE_RECORD(IVTLWAV, GetWAVInfo, VTL_WAVInfo)};
const ProbeGetter kTIF[] = {PROBE_RECORD(IVTLTIF, GetTIFInfo, VTL_TIFInfo)};
const ProbeGetter kVC1[] = {PROBE_RECORD(IVTLVC1, GetVC1Info, VTL_VC1Info)};
const ProbeGetter kMOV[] = {PROBE_RECORD(IVTLMOV, GetMOVInfo, VTL_MOVInfo)};
const ProbeGetter kRM[] = {PROBE_RECORD(IVTLRM, GetRMInfo, VTL_RMInfo)};
// Reached only when DescribeInterfaces is called with withSegment set.
const ProbeGetter kMediaSeg[] = {
    PROBE_RECORD(IVTLMediaSeg, GetSegType, VTL_MediaFormat),
    PROBE_RECORD(IVTLMediaSeg, GetSegData, VTL_MEDIA_OUTPUT_DATA_BUFFER),
};
const ProbeGetter kMediaBuf[] = {
    {"GetMaxLength",
     [](IUnknown* u) {
         return CallNumber<DWORD>([u](DWORD* n) { return As<IVTLMediaBuf>(u)->GetMaxLength(n); });
     }},
    {"GetBufferAndLength", GetBufferAndLengthOf},
};
const ProbeGetter kMediaObj[] = {
    PROBE_ENUM(IVTLMediaObj, GetMediaObjType, VTLMediaType),
    PROBE_TEXT(IVTLMediaObj, GetMediaObjSrcLoc),
    PROBE_TEXT(IVTLMediaObj, GetMediaObjDestLoc),
    PROBE_TEXT(IVTLMediaObj, GetMediaObjSrcOption),
    PROBE_TEXT(IVTLMediaObj, GetMediaObjDestOption),
    {"GetMediaCmd", GetMediaCmdOf},
};
const ProbeGetter kMediaCmd[] = {
    PROBE_ENUM(IVTLMediaCmd, GetCmd, VTLCMD),
    PROBE_ENUM(IVTLMediaCmd, GetOPMode, VTLMediaOPMode),
    {"GetOptionalParams", GetOptionalParamsOf},
};
const ProbeGetter kVdoContainer[] = {
    {"GetContainerKind",
     [](IUnknown* u) {
         return CallNumber<DWORD>([u](DWORD* k) { return As<IVTLVdoContainer>(u)->GetContainerKind(k); });
     }},
};

// The division counts the entries, so the argument must be the array itself; a pointer would give
// a wrong count.
#define PROBE_INTERFACE(I, table) \
    { #I, &IID_##I, table, sizeof table / sizeof table[0] }
// A count of 0 keeps the null table from being read. The interface still appears in the output,
// with an empty object.
#define PROBE_INTERFACE_EMPTY(I) \
    { #I, &IID_##I, nullptr, 0 }

// The order here is the order of the queries. A new interface needs its getter table and an entry
// here; DescribeInterfaces itself stays as it is.
const ProbeInterface kInterfaces[] = {
    PROBE_INTERFACE(IVTLACDObj, kACDObj),
    PROBE_INTERFACE(IVTLCDDB, kCDDB),
    PROBE_INTERFACE(IVTLDISCObj, kDISCObj),
    PROBE_INTERFACE(IVTLCDObj, kCDObj),
    PROBE_INTERFACE(IVTLFileObj, kFileObj),
    PROBE_INTERFACE(IVTLAdo, kAdo),
    PROBE_INTERFACE(IVTLMPEGAdo, kMPEGAdo),
    PROBE_INTERFACE(IVTLID3, kID3),
    PROBE_INTERFACE(IVTLWMA, kWMA),
    PROBE_INTERFACE(IVTLVdo, kVdo),
    PROBE_INTERFACE(IVTLWMV, kWMV),
    PROBE_INTERFACE(IVTLAVI, kAVI),
    PROBE_INTERFACE(IVTLIMG, kIMG),
    PROBE_INTERFACE(IVTLJPEG, kJPEG),
    PROBE_INTERFACE(IVTLPNG, kPNG),
    PROBE_INTERFACE(IVTLBMP, kBMP),
    PROBE_INTERFACE(IVTLGIF, kGIF),
    PROBE_INTERFACE(IVTLMPEGVdo, kMPEGVdo),
    PROBE_INTERFACE(IVTLMPEGSystem, kMPEGSystem),
    PROBE_INTERFACE(IVTLPSSystem, kPSSystem),
    PROBE_INTERFACE(IVTLTSSystem, kTSSystem),
    PROBE_INTERFACE(IVTLTSPMTInfo, kTSPMTInfo),
    PROBE_INTERFACE(IVTLTSPrgmInfo, kTSPrgmInfo),
    PROBE_INTERFACE(IVTLLPCM, kLPCM),
    PROBE_INTERFACE(IVTLAC3, kAC3),
    PROBE_INTERFACE(IVTLAAC, kAAC),
    PROBE_INTERFACE(IVTLMPEG4, kMPEG4),
    PROBE_INTERFACE(IVTLM4A, kM4A),
    PROBE_INTERFACE(IVTLH264, kH264),
    PROBE_INTERFACE(IVTLPCX, kPCX),
    PROBE_INTERFACE(IVTLTGA, kTGA),
    PROBE_INTERFACE(IVTLWAV, kWAV),
    PROBE_INTERFACE(IVTLTIF, kTIF),
    PROBE_INTERFACE(IVTLVC1, kVC1),
    PROBE_INTERFACE(IVTLMOV, kMOV),
    PROBE_INTERFACE(IVTLRM, kRM),
    PROBE_INTERFACE(IVTLMediaSeg, kMediaSeg),
    PROBE_INTERFACE(IVTLMediaBuf, kMediaBuf),
    PROBE_INTERFACE(IVTLMediaObj, kMediaObj),
    PROBE_INTERFACE(IVTLMediaCmd, kMediaCmd),
    PROBE_INTERFACE_EMPTY(IVTLMediaCmdParams),
    PROBE_INTERFACE_EMPTY(IVTLMediaAgent),
    PROBE_INTERFACE(IVTLVdoContainer, kVdoContainer),
};

}  // namespace

// A code without a name comes out as eight hex digits, zero-padded. With "0x" and the closing 0
// that takes 11 of the 16 characters.
std::string HresultName(HRESULT hr) {
    if (const char* name = KnownHresultName(hr)) return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// The count may be left out by passing null. The array is static, so the caller must not free it.
const ProbeInterface* ProbeInterfaces(std::size_t* count) {
    if (count) *count = sizeof kInterfaces / sizeof kInterfaces[0];
    return kInterfaces;
}

// Builds one entry per interface the object offers, keyed by interface name. A null object gives
// an empty result. The caller's reference to the object is left as it was.
ProbeValue DescribeInterfaces(IUnknown* object, bool withSegment) {
    ProbeValue all = ProbeValue::Object();
    if (!object) return all;
    for (const ProbeInterface& itf : kInterfaces) {
        // Tested before the query, so without the flag neither GetSegType nor GetSegData is
        // called.
        if (!withSegment && IsEqualIID(*itf.iid, IID_IVTLMediaSeg)) continue;
        void* p = nullptr;
        // An interface that is not offered is left out of the result and is not reported as an
        // error.
        if (FAILED(object->QueryInterface(*itf.iid, &p)) || !p) continue;
        // COM interfaces begin with the methods of IUnknown, so this pointer can be viewed as
        // IUnknown and cast back by As.
        IUnknown* u = static_cast<IUnknown*>(p);
        ProbeValue getters = ProbeValue::Object();
        for (std::size_t i = 0; i < itf.count; ++i) getters.Add(itf.getters[i].name, itf.getters[i].print(u));
        // Released only after the last getter, since they all call through this pointer.
        u->Release();
        all.Add(itf.name, std::move(getters));
    }
    return all;
}

// If two entries share a value, the first one gives the name. An unlisted value is kept as a
// signed number, so nothing is lost.
ProbeValue EnumValue(const EnumTable& table, std::int32_t value) {
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.values[i].value == value) return ProbeValue::Name(table.values[i].name);
    return ProbeValue::Signed(value);
}

ProbeValue PrintRecord(const RecordDesc& desc, const void* record) {
    ProbeValue v = ProbeValue::Object();
    for (std::size_t i = 0; i < desc.count; ++i)
        v.Add(desc.fields[i].name, FieldValue(desc, desc.fields[i], record));
    // Notes come after all fields have been added, because a file time needs both its date and its
    // time field.
    AddReadableNotes(desc.name, &v);
    return v;
}

// Gives up what the fields own: strings, format blocks and buffer references, also inside nested
// records. The record's own memory stays with the caller.
void FreeRecord(const RecordDesc& desc, void* record) {
    BYTE* base = static_cast<BYTE*>(record);
    for (std::size_t i = 0; i < desc.count; ++i) {
        const FieldDesc& f = desc.fields[i];
        for (std::size_t k = 0; k < f.count; ++k) {
            // Stays at the start of the field; the element index is applied by Read and Clear, or
            // by the record size for nested records.
            BYTE* at = base + f.offset;
            switch (f.kind) {
                case FieldKind::kBstr: {
                    BSTR text = Read<BSTR>(at, 0, k);
                    SysFreeString(text);
                    Clear<BSTR>(at, 0, k);
                    break;
                }
                case FieldKind::kFormatBlock: {
                    BYTE* block = Read<BYTE*>(at, 0);
                    CoTaskMemFree(block);
                    Clear<BYTE*>(at, 0);
                    break;
                }
                case FieldKind::kMediaBuf: {
                    IVTLMediaBuf* buf = Read<IVTLMediaBuf*>(at, 0);
                    // Unlike the two free functions above, a method call needs a real object, so
                    // null is tested here.
                    if (buf) buf->Release();
                    Clear<IVTLMediaBuf*>(at, 0);
                    break;
                }
                case FieldKind::kRecord:
                    // Nested records can own strings and blocks too; each element is freed with
                    // its own descriptor.
                    FreeRecord(*f.record, at + k * f.record->size);
                    break;
                default:
                    break;
            }
        }
    }
}

// The match is exact, including case; null means that no record of that name is in the list.
const RecordDesc* FindRecord(const char* name) {
    for (const RecordDesc* r : kAllRecords)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

// The same lookup for enum tables, with null for an unknown name.
const EnumTable* FindEnum(const char* name) {
    for (const EnumTable* e : kAllEnums)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}
