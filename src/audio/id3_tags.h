// ID3v1 and ID3v2 tag objects: the ID3v2 header and frame walker (also used
// by the MPEG audio scan to skip a leading tag and read its "TLEN" frame)
// and the fixed ID3v1 block at the end of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <vtlqro/vtlbase.h>

#include "base/media_stream.h"

// Four bytes, most significant first, 7 bits each; a byte with its top bit
// set contributes 0.
std::uint32_t DecodeSyncsafe(const std::uint8_t bytes[4]);
// Rewrites a plain big-endian 32-bit value in place as four 7-bit bytes.
void EncodeSyncsafe(std::uint8_t bytes[4]);

struct ID3v2Header {
    char id[3];
    std::uint8_t majorVersion;
    std::uint8_t revision;
    std::uint8_t flags;  // 0x40 extended header, 0x10 footer present
    std::uint8_t size[4];
    void Reset();
};
static_assert(sizeof(ID3v2Header) == 10);

struct ID3v2FrameHeader {
    char id[4];
    std::uint8_t size[4];
    std::uint8_t flags[2];
    // First character 'A'-'Z', the other three 'A'-'Z' or '0'-'9'.
    static bool IsValidId(const char id[4]);
};
static_assert(sizeof(ID3v2FrameHeader) == 10);

class ID3v2Frame {
public:
    ID3v2Frame() = default;
    ID3v2Frame(const ID3v2FrameHeader& header, std::vector<std::uint8_t> data);
    ID3v2Frame(const ID3v2Frame&) = default;
    ID3v2Frame& operator=(const ID3v2Frame&) = default;
    virtual ~ID3v2Frame() = default;
    virtual bool IsValid() const;

    const ID3v2FrameHeader& Header() const { return header_; }
    const std::uint8_t* Data() const { return data_.data(); }
    // Bytes held: the declared size, cut to what the tag and the stream gave.
    std::uint32_t Size() const { return static_cast<std::uint32_t>(data_.size()); }

protected:
    ID3v2FrameHeader header_{};
    std::vector<std::uint8_t> data_;
};

class ID3v2TextFrame : public ID3v2Frame {
public:
    explicit ID3v2TextFrame(const ID3v2Frame& frame) : ID3v2Frame(frame) {}
    bool IsValid() const override;
    // Writes into a buffer of Size() + 1 bytes; the text ends at its first
    // zero byte.
    void GetText(char* out) const;
};

class ID3v2CommentFrame : public ID3v2Frame {
public:
    explicit ID3v2CommentFrame(const ID3v2Frame& frame);
    bool IsValid() const override;
    // Three language bytes and a terminator ("" when the frame is too short).
    void GetLanguage(char out[4]) const;
    std::uint32_t GetTextLength() const { return textLength_; }
    // Writes into a zero-filled buffer of GetTextLength() + 2 bytes.
    void GetText(char* out, std::size_t outBytes) const;

private:
    std::uint32_t textStart_ = 0;
    std::uint32_t textLength_ = 0;
};

class ID3v2Tag {
public:
    ID3v2Tag();
    // S_OK when the stream begins "ID3"; else the header is reset, E_FAIL.
    HRESULT ReadHeader(MediaStream* stream);
    // Reads the header and every frame up to the first invalid id.
    HRESULT Parse(MediaStream* stream);
    // 10 + the syncsafe size, plus 10 with a footer.
    std::uint32_t GetTotalSize() const;
    std::size_t GetFrameCount() const { return frames_.size(); }
    const ID3v2Frame* FindFrame(const char id[4]) const;
    void ClearFrames() { frames_.clear(); }
    const ID3v2Header& Header() const { return header_; }

private:
    ID3v2Header header_;
    std::vector<std::unique_ptr<ID3v2Frame>> frames_;
};

class ID3v1Tag {
public:
    ID3v1Tag() { Reset(); }
    // 1 when the last 128 bytes hold a tag, 0 when not (the tag is reset).
    int Read(MediaStream* stream);
    void Reset();
    const char* Title() const { return title_; }
    const char* Artist() const { return artist_; }
    const char* Album() const { return album_; }
    const char* Year() const { return year_; }
    const char* Comment() const { return comment_; }
    std::uint8_t Genre() const { return genre_; }
    std::uint8_t Track() const { return track_; }

private:
    char tag_[3];
    char title_[31];
    char artist_[31];
    char album_[31];
    char year_[5];
    char comment_[31];
    std::uint8_t genre_;
    std::uint8_t track_;
};
