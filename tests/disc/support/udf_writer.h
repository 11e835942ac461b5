// UDF images for the tests: a writer of whole volumes (plain, or UDF 2.50
// with a metadata partition, which no tool here writes), and a patcher
// that adds a folder and a file to the root of a mkudffs volume (which
// cannot be mounted here). Checksums and CRCs are left 0: the reader does
// not verify them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disctest {

using Bytes = std::vector<std::uint8_t>;

struct UdfExtent {
    std::uint32_t length;    // bytes
    std::uint32_t location;  // block in the physical partition
    std::uint32_t type = 0;  // 0 recorded, 1 allocated, 2 not allocated
};

struct UdfNode {
    std::string name;
    bool directory = false;
    bool embedded = false;  // a directory whose identifiers live in its entry
    std::vector<int> children;
    std::uint32_t size = 0;
    std::vector<UdfExtent> extents;  // of a file
    std::uint32_t entryBlock = 0;    // block of its (extended) file entry
    std::uint32_t dataBlock = 0;     // directory data block (not embedded)
};

class UdfWriter {
public:
    struct Options {
        bool metadata = true;  // UDF 2.50 metadata partition (else one physical partition)
        bool extended = true;  // Extended File Entries
        std::uint32_t partitionStart = 288;
        std::uint32_t partitionBlocks = 800;
        std::uint32_t metadataStart = 32;   // partition block of the metadata file's data
        std::uint32_t metadataBlocks = 48;  // 96 KiB
        std::uint32_t allocationUnit = 32;
        std::uint32_t splitMetadataAt = 0;  // when > 0: a second extent from block 300 after this many blocks
    };
    explicit UdfWriter(const Options& options);

    static constexpr int kRoot = 0;
    int AddDirectory(int parent, const std::string& name, bool embedded = false);
    // A file of size bytes in one recorded extent, placed by the writer.
    int AddFile(int parent, const std::string& name, std::uint32_t size);
    // A file with the given extents (locations chosen by the caller).
    int AddFileWithExtents(int parent, const std::string& name, const std::vector<UdfExtent>& extents);

    Bytes Build();
    const UdfNode& Node(int id) const { return nodes_[static_cast<std::size_t>(id)]; }
    const Options& options() const { return options_; }
    std::uint32_t TotalSectors() const { return options_.partitionStart + options_.partitionBlocks + 1; }
    // Sector of the Logical Volume Descriptor, and where a (metadata or
    // physical) block of the entries' partition lies on the disc.
    static constexpr std::uint32_t kLvdSector = 35;
    std::uint32_t EntrySector(std::uint32_t block) const;

private:
    Options options_;
    std::vector<UdfNode> nodes_;
    std::uint32_t nextData_;
};

// Adds /VIDEO_TS (a folder) holding VIDEO_TS.IFO (size bytes of 'V') to the
// root of a mkudffs image. Blocks come from zero sectors inside the
// partition; on a VAT volume the new entries get VAT entries; with
// spareFolderEntry the folder's entry is written to a spare sector through
// a new sparing-table entry. Returns the file's sector and length as the
// reader should report them. Throws when the image is not understood.
struct AddedFile {
    std::uint32_t fileLba;
    std::uint32_t fileLength;
    std::uint32_t partitionStart;
    std::uint32_t sparedPacket = 0;  // physical LBA of the packet redirected, when spared
};
AddedFile AddVideoTsToMkudffs(Bytes* image, std::uint32_t size, bool spareFolderEntry);

Bytes ReadImage(const std::filesystem::path& packedOrRaw);  // unpacks a packed image
void WriteImage(const std::filesystem::path& path, const Bytes& raw);

// The generated UDF 2.50 sample of drive Y: (see the writer's tree in the .cpp).
void WriteUdf250Sample(const std::filesystem::path& path);
UdfWriter Udf250SampleWriter();

}  // namespace disctest
