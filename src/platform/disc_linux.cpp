// Real optical drives on Linux: commands through SG_IO, the CD-ROM and DVD
// controls through the kernel's CD-ROM ioctls.
#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/disc_device.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr unsigned long kScsiIoctlGetIdlun = 0x5382;  // host, channel, lun, id

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// An empty drive sets ENOMEDIUM, which callers must see as "not ready"; other values go through
// the general errno table.
BOOL FailErrno() {
    SetLastError(errno == ENOMEDIUM ? ERROR_NOT_READY : Win32ErrorFromErrno(errno));
    return FALSE;
}

// Medium change counts per device, kept for the whole process: the kernel
// only says whether the medium changed since someone last asked.
struct ChangeState {
    DWORD count = 0;
    // Negative until a status query succeeds, and again after one fails; CheckVerify makes no
    // status comparison against a negative value.
    int lastStatus = -1;
};
std::mutex gChangeMutex;
// Keyed by device path, so handles opened separately on one path see the same count.
std::map<std::string, ChangeState> gChanges;

// Owns the descriptor and closes it on destruction. The overrides turn kernel replies into the
// Windows record layouts, and on failure set the last error and return false.
class LinuxDiscDevice : public DiscDevice {
public:
    LinuxDiscDevice(std::string path, int fd, DWORD access)
        : DiscDevice(access), path_(std::move(path)), fd_(fd) {}
    ~LinuxDiscDevice() override { ::close(fd_); }

    // True means only that the command was carried out and a SCSI status came back, so callers
    // still have to look at status and sense for a command the drive rejected. False means the
    // ioctl or the host adapter failed.
    bool Execute(const std::uint8_t* cdb, std::size_t cdbLength, ScsiDirection dir, std::uint8_t* data,
                 std::uint32_t length, std::uint32_t timeoutSeconds, ScsiResult* result) override {
        *result = ScsiResult{};
        sg_io_hdr_t io{};
        std::uint8_t cmd[16] = {};
        std::memcpy(cmd, cdb, std::min<std::size_t>(cdbLength, 16));
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(cdbLength);
        io.cmdp = cmd;
        io.dxfer_direction = dir == ScsiDirection::In    ? SG_DXFER_FROM_DEV
                             : dir == ScsiDirection::Out ? SG_DXFER_TO_DEV
                                                         : SG_DXFER_NONE;
        io.dxfer_len = dir == ScsiDirection::None ? 0 : length;
        io.dxferp = dir == ScsiDirection::None ? nullptr : data;
        io.mx_sb_len = sizeof result->sense;
        io.sbp = result->sense;
        // SG_IO counts in milliseconds: 0 seconds selects 60000, and longer requests stop at 3600
        // seconds, or 3600000.
        io.timeout = (timeoutSeconds ? std::min<std::uint32_t>(timeoutSeconds, 3600) : 60) * 1000;
        if (::ioctl(fd_, SG_IO, &io) != 0) {
            FailErrno();
            return false;
        }
        if (io.host_status != 0) {
            SetLastError(ERROR_IO_DEVICE);
            return false;
        }
        result->status = io.status;
        result->senseLength = io.sb_len_wr;
        // The residual is the part of the buffer that was not transferred: 2048 requested with 48
        // left over gives 2000. The clamp keeps an odd driver value from making the unsigned
        // subtraction wrap. Only reads report a transferred count.
        const int resid = std::clamp(io.resid, 0, static_cast<int>(io.dxfer_len));
        result->transferred = dir == ScsiDirection::In ? io.dxfer_len - static_cast<unsigned>(resid) : 0;
        return true;
    }

protected:
    // The count is updated and returned before the status is judged, so a removed medium is
    // counted even though the call then fails with ERROR_NOT_READY.
    BOOL CheckVerify(DWORD* changeCount) override {
        int status = ::ioctl(fd_, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        int changed = ::ioctl(fd_, CDROM_MEDIA_CHANGED, CDSL_CURRENT);
        {
            std::lock_guard<std::mutex> lock(gChangeMutex);
            ChangeState& s = gChanges[path_];
            // Either sign is enough, because another caller may already have used up the kernel's
            // changed flag. One call adds at most one, but going from disc to no disc and back
            // across three checks adds two.
            if ((changed > 0 || (s.lastStatus >= 0 && status != s.lastStatus))) ++s.count;
            s.lastStatus = status;
            *changeCount = s.count;
        }
        if (status < 0) return FailErrno();
        if (status != CDS_DISC_OK) return Fail(ERROR_NOT_READY);
        return TRUE;
    }

    BOOL GetAddress(SCSI_ADDRESS* a) override {
        struct {
            int devId;
            int hostUniqueId;
        } idlun{};
        if (::ioctl(fd_, kScsiIoctlGetIdlun, &idlun) != 0) return FailErrno();
        a->Length = sizeof *a;
        // The kernel packs the address as host, channel, lun and id from the top byte down, so
        // 0x02000100 becomes port 2, path 0, target 0, lun 1.
        a->PortNumber = static_cast<UCHAR>((idlun.devId >> 24) & 0xFF);
        a->PathId = static_cast<UCHAR>((idlun.devId >> 16) & 0xFF);
        a->TargetId = static_cast<UCHAR>(idlun.devId & 0xFF);
        a->Lun = static_cast<UCHAR>((idlun.devId >> 8) & 0xFF);
        return TRUE;
    }

    BOOL ReadToc(CDROM_TOC* toc, DWORD* returned) override {
        cdrom_tochdr hdr{};
        if (::ioctl(fd_, CDROMREADTOCHDR, &hdr) != 0) return FailErrno();
        if (hdr.cdth_trk0 > hdr.cdth_trk1) return Fail(ERROR_INVALID_DATA);
        std::memset(toc, 0, sizeof *toc);
        toc->FirstTrack = hdr.cdth_trk0;
        toc->LastTrack = hdr.cdth_trk1;
        int n = 0;
        // Appends one entry and returns false only when the ioctl fails, leaving errno for
        // FailErrno. A full table skips the entry and still returns true; 99 tracks and the
        // lead-out just fill it.
        auto add = [&](int track) -> bool {
            if (n >= MAXIMUM_NUMBER_TRACKS) return true;
            cdrom_tocentry e{};
            e.cdte_track = static_cast<__u8>(track);
            e.cdte_format = CDROM_MSF;
            if (::ioctl(fd_, CDROMREADTOCENTRY, &e) != 0) return false;
            TRACK_DATA& t = toc->TrackData[n++];
            t.ControlAdr = static_cast<UCHAR>((e.cdte_adr << 4) | (e.cdte_ctrl & 0x0F));
            t.TrackNumber = static_cast<UCHAR>(track);
            t.Address[1] = e.cdte_addr.msf.minute;
            t.Address[2] = e.cdte_addr.msf.second;
            t.Address[3] = e.cdte_addr.msf.frame;
            return true;
        };
        for (int t = hdr.cdth_trk0; t <= hdr.cdth_trk1; ++t)
            if (!add(t)) return FailErrno();
        // The lead-out goes last, as its start address is what marks the end of the final track.
        if (!add(CDROM_LEADOUT)) return FailErrno();
        // Length leaves out its own two bytes but counts the two track-number bytes. Ten tracks
        // and the lead-out make n 11, so Length is 90 and the returned size 92.
        const unsigned length = 2 + 8u * static_cast<unsigned>(n);
        toc->Length[0] = static_cast<UCHAR>(length >> 8);
        toc->Length[1] = static_cast<UCHAR>(length);
        *returned = 4 + 8u * static_cast<unsigned>(n);
        return TRUE;
    }

    BOOL RawRead(const RAW_READ_INFO& info, std::uint8_t* out, DWORD, DWORD* returned) override {
        // Offsets count 2048 bytes per sector in either track mode, although 2352 bytes per sector
        // are written: offset 32768 is LBA 16.
        const int lba = static_cast<int>(info.DiskOffset / 2048);
        if (info.TrackMode == CDDA) {
            cdrom_read_audio ra{};
            ra.addr.lba = lba;
            ra.addr_format = CDROM_LBA;
            ra.nframes = static_cast<int>(info.SectorCount);
            ra.buf = out;
            if (::ioctl(fd_, CDROMREADAUDIO, &ra) != 0) return FailErrno();
        } else {
            // CDROMREADRAW reads one sector per call and uses one buffer both ways: the address
            // goes in at its start and the sector data overwrites it. If a later sector fails, the
            // earlier ones are already in out, but returned is not set.
            for (ULONG i = 0; i < info.SectorCount; ++i) {
                std::uint8_t* sector = out + std::size_t{i} * kRawSectorSize;
                cdrom_msf msf{};
                std::uint8_t m, s, f;
                LbaToMsf(lba + static_cast<int>(i), &m, &s, &f);
                msf.cdmsf_min0 = m;
                msf.cdmsf_sec0 = s;
                msf.cdmsf_frame0 = f;
                std::memcpy(sector, &msf, sizeof msf);
                if (::ioctl(fd_, CDROMREADRAW, sector) != 0) return FailErrno();
            }
        }
        *returned = info.SectorCount * kRawSectorSize;
        return TRUE;
    }

    BOOL ReadDvdStructure(const DVD_READ_STRUCTURE& req, std::uint8_t* out, DWORD outSize,
                          DWORD* returned) override {
        // The kernel path serves physical descriptors only; other formats go to the base class.
        // The layer test also keeps the index into s.physical.layer within its array.
        if (req.Format != DvdPhysicalDescriptor || req.LayerNumber >= DVD_LAYERS)
            return DiscDevice::ReadDvdStructure(req, out, outSize, returned);
        dvd_struct s{};
        s.type = DVD_STRUCT_PHYSICAL;
        s.physical.layer_num = req.LayerNumber;
        if (::ioctl(fd_, DVD_READ_STRUCT, &s) != 0) return FailErrno();
        const dvd_layer& l = s.physical.layer[req.LayerNumber];
        // Four header bytes come first, then the 17 descriptor bytes that can be rebuilt from the
        // kernel's parsed fields.
        std::uint8_t reply[4 + 17] = {0x08, 0x02};
        std::uint8_t* p = reply + 4;
        // The kernel has split these bytes into bit fields, and the shifts join them again:
        // nlayers 1, track_path 0 and layer_type 1 give 0x21 in p[2].
        p[0] = static_cast<std::uint8_t>(l.book_type << 4 | l.book_version);
        p[1] = static_cast<std::uint8_t>(l.disc_size << 4 | l.min_rate);
        p[2] = static_cast<std::uint8_t>(l.nlayers << 5 | l.track_path << 4 | l.layer_type);
        p[3] = static_cast<std::uint8_t>(l.linear_density << 4 | l.track_density);
        PutBe32(p + 4, l.start_sector);
        PutBe32(p + 8, l.end_sector);
        PutBe32(p + 12, l.end_sector_l0);
        p[16] = static_cast<std::uint8_t>(l.bca << 7);
        // A short buffer gets a truncated reply, and returned tells how much of it was copied.
        const DWORD n = std::min<DWORD>(outSize, sizeof reply);
        std::memcpy(out, reply, n);
        *returned = n;
        return TRUE;
    }

    BOOL ReadDvdKey(const DVD_COPY_PROTECT_KEY& req, std::uint8_t* out, DWORD outSize,
                    DWORD* returned) override {
        // Only the region state is answered here; other key types are refused before the drive is
        // asked.
        if (req.KeyType != DvdGetRpcKey) return Fail(ERROR_INVALID_PARAMETER);
        dvd_authinfo ai{};
        ai.type = DVD_LU_SEND_RPC_STATE;
        if (::ioctl(fd_, DVD_AUTH, &ai) != 0) return FailErrno();
        // Starting from the request echoes its session and key type. KeyLength becomes 28, the
        // 24-byte header plus 4 key bytes, even if fewer key bytes fit.
        DVD_COPY_PROTECT_KEY head = req;
        head.KeyLength = static_cast<ULONG>(sizeof head + 4);
        std::memcpy(out, &head, sizeof head);
        // The first byte packs type, vendor resets and user changes: 1, 4 and 5 give 0x65.
        const std::uint8_t key[4] = {
            static_cast<std::uint8_t>(ai.lrpcs.type << 6 | ai.lrpcs.vra << 3 | ai.lrpcs.ucca),
            ai.lrpcs.region_mask, ai.lrpcs.rpc_scheme, 0};
        // Needs outSize to be at least 24, as the header is copied whole and the subtraction is
        // unsigned; 26 leaves room for 2 key bytes.
        const DWORD extra = std::min<DWORD>(outSize - static_cast<DWORD>(sizeof head), 4);
        std::memcpy(out + sizeof head, key, extra);
        *returned = static_cast<DWORD>(sizeof head) + extra;
        return TRUE;
    }

private:
    std::string path_;
    int fd_;
};

}  // namespace

// Returns a new device that the caller owns and that closes the descriptor when deleted, or null
// with the last error set.
DiscDevice* OpenLinuxDiscDevice(const std::string& path, DWORD access) {
    // O_NONBLOCK: the device opens without a medium, as Windows opens it.
    int mode = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return nullptr;
    }
    return new LinuxDiscDevice(path, fd, access);
}

}  // namespace platform
