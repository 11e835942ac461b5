// The track files of real pressed discs (their TOCs and cue sheets) give
// the CDDB disc ids and query offsets that those discs have.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cddb/cddb_client.h"
#include "cddb_fixture.h"
#include "platform/disc_description.h"
#include "platform/disc_emulated.h"
#include "platform/files.h"

namespace {

std::uint32_t Msf(const std::string& s) {
    unsigned m = 0, sec = 0, f = 0;
    if (std::sscanf(s.c_str(), "%u:%u:%u", &m, &sec, &f) == 3) return (m * 60 + sec) * 75 + f;
    return 0;  // a plain sample count; the files here only use 0
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            w.push_back(line.substr(i, end - i + 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            std::size_t end = line.find_first_of(" \t", i);
            w.push_back(line.substr(i, end - i));
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return w;
}

std::vector<std::string> Lines(const std::string& name) {
    std::ifstream in(testsupport::DataDir() / "cddb" / "discs" / name);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// The subset of cdrdao's TOC format these files use. Tracks are appended
// after `base` (an LBA) in the given session.
void ReadTocFile(const std::string& name, std::uint32_t base, std::uint32_t session, platform::CdToc* toc) {
    struct Track {
        bool audio;
        std::uint32_t start = 0, length = 0;
    };
    std::vector<Track> tracks;
    for (std::string line : Lines(name)) {
        line = line.substr(0, line.find("//"));
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        if (w[0] == "TRACK") {
            tracks.push_back(Track{w.size() > 1 && w[1] == "AUDIO"});
        } else if (tracks.empty()) {
            continue;
        } else if (w[0] == "SILENCE" || w[0] == "PREGAP") {
            tracks.back().length += Msf(w[1]);
            if (w[0] == "PREGAP") tracks.back().start += Msf(w[1]);
        } else if (w[0] == "ZERO") {
            tracks.back().length += Msf(w.back());
        } else if (w[0] == "FILE" || w[0] == "AUDIOFILE") {
            if (w.size() > 3) tracks.back().length += Msf(w[3]);
        } else if (w[0] == "DATAFILE") {
            for (std::size_t i = 2; i < w.size(); ++i)
                if (w[i][0] != '#') tracks.back().length += Msf(w[i]);
        } else if (w[0] == "START") {
            tracks.back().start += w.size() > 1 ? Msf(w[1]) : tracks.back().length;
        }
    }
    std::uint32_t pos = base;
    for (const Track& t : tracks) {
        platform::CdTocTrack c;
        c.number = static_cast<std::uint32_t>(toc->tracks.size() + 1);
        c.audio = t.audio;
        c.start = pos + t.start;
        c.session = session;
        toc->tracks.push_back(c);
        pos += t.length;
    }
    toc->leadOut = pos;
}

// INDEX 01 of each track; the lead-out from the PCM frame count.
platform::CdToc ReadCueFile(const std::string& name, std::uint64_t pcmFrames) {
    platform::CdToc toc;
    for (const std::string& line : Lines(name)) {
        std::vector<std::string> w = Words(line);
        if (w.size() >= 3 && w[0] == "TRACK") {
            platform::CdTocTrack t;
            t.number = static_cast<std::uint32_t>(std::stoul(w[1]));
            t.audio = w[2] == "AUDIO";
            toc.tracks.push_back(t);
        } else if (w.size() >= 3 && w[0] == "INDEX" && w[1] == "01" && !toc.tracks.empty()) {
            toc.tracks.back().start = Msf(w[2]);
        }
    }
    toc.leadOut = static_cast<std::uint32_t>(pcmFrames / 588);
    return toc;
}

struct RealDisc {
    const char* files;  // one TOC, "a+b" for the sessions of an enhanced CD, or a cue sheet
    std::uint64_t pcmFrames;
    const char* id;
    // The offsets and seconds cd-discid prints for the disc (empty: the
    // cue's INDEX 01 positions + 150 and lead-out seconds).
    const char* discid;
};

const RealDisc kDiscs[] = {
    {"bloc.toc", 0, "ad0be00d",
     "13 15370 35019 51532 69190 84292 96826 112527 132448 148595 168072 185539 203331 222103 3244"},
    {"ladyhawke.toc", 0, "c60af50d",
     "13 150 15687 31841 51016 66616 81352 99559 116070 133243 149997 161710 177832 207256 2807"},
    {"capital.1.toc+capital.2.toc", 0, "b910140c",
     "12 24320 44855 64090 77885 88095 104020 118245 129255 141765 164487 181780 209250 4440"},
    {"totbl.fast.toc", 0, "810b7b0b", ""},
    {"gentlemen.fast.toc", 0, "810b7b0b", ""},
    {"freedb_test_discid-1.cue", 39731748, "5a038407", ""},
    {"freedb_test_discid-2.cue", 153599124, "be0d9a1f", ""},
    {"freedb_test_discid-3.cue", 190928304, "a610e90a", ""},
    {"freedb_test_discid-4.cue", 127937040, "ce0ad30e", ""},
    {"freedb_test_discid-5.cue", 119882616, "fc0a9e14", ""},
};

platform::CdToc DiscToc(const RealDisc& d) {
    std::string files = d.files;
    if (files.find(".cue") != std::string::npos) return ReadCueFile(files, d.pcmFrames);
    platform::CdToc toc;
    const std::size_t plus = files.find('+');
    ReadTocFile(files.substr(0, plus), 0, 1, &toc);
    // The second session starts after the first one's lead-out, lead-in
    // and pregap.
    if (plus != std::string::npos) ReadTocFile(files.substr(plus + 1), toc.leadOut + 11400, 2, &toc);
    return toc;
}

// What cd-discid would print: track count, absolute offsets, lead-out seconds.
std::string DiscidLine(const platform::CdToc& toc) {
    std::ostringstream out;
    out << toc.tracks.size();
    for (const auto& t : toc.tracks) out << ' ' << t.start + 150;
    out << ' ' << (toc.leadOut + 150) / 75;
    return out.str();
}

}  // namespace

TEST(RealDiscs, TrackFilesGiveTheDiscIdAndQueryOfTheDisc) {
    for (const RealDisc& d : kDiscs) {
        SCOPED_TRACE(d.files);
        CddbTestEnv env;
        const platform::CdToc toc = DiscToc(d);
        const std::string expected = *d.discid ? d.discid : DiscidLine(toc);
        ASSERT_EQ(DiscidLine(toc), expected) << "the TOC as read from the file";
        env.FolderDisc('K', toc, platform::AudioCdSerial(toc));

        CDDBClient client;
        client.SetDriveLetter('K');
        client.trackCount = client.CountTracks();
        EXPECT_EQ(client.trackCount, toc.tracks.size());
        char id[16];
        std::snprintf(id, sizeof id, "%08x", ComputeDiscId(nullptr, 'K', client.trackCount));
        EXPECT_EQ(std::string(id), d.id);
        // The query carries the id, the count, every offset and the seconds.
        EXPECT_EQ(client.BuildQueryCommand(), "cddb query " + std::string(d.id) + " " + expected + " ");
    }
}

TEST(RealDiscs, SerialNumberRuleMatchesTheEmulatedDrive) {
    // The serial rule of the track files and the emulated drive's own
    // default agree on real TOCs, short discs included.
    for (const RealDisc& d : kDiscs) {
        SCOPED_TRACE(d.files);
        platform::CdToc toc = DiscToc(d);
        platform::DiscDescription desc;
        for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
            platform::DiscTrackDesc t;
            t.number = toc.tracks[i].number;
            t.audio = toc.tracks[i].audio;
            t.start = toc.tracks[i].start;
            t.size = (i + 1 < toc.tracks.size() ? toc.tracks[i + 1].start : toc.leadOut) - t.start;
            desc.tracks.push_back(t);
        }
        EXPECT_EQ(platform::AudioCdSerial(toc), platform::DefaultAudioCdSerial(desc));
        toc.tracks.resize(2);
        toc.leadOut = toc.tracks[1].start + 20000;
        desc.tracks.resize(2);
        desc.tracks[1].size = 20000;
        EXPECT_EQ(platform::AudioCdSerial(toc), platform::DefaultAudioCdSerial(desc));
    }
}
