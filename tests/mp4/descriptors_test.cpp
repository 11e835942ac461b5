// The MPEG-4 Systems descriptors, the codec-information chunk and the
// MPEG-4 visual header objects built from a decoder-specific info.
#include <gtest/gtest.h>

#include "mp4/codec_info_chunk.h"
#include "mp4/descriptors.h"
#include "mp4/movie_boxes.h"
#include "mp4/mp4_track.h"
#include "mp4/sample_description.h"
#include "mp4/visual_headers.h"
#include "mp4_test_support.h"

namespace {

using mp4::FourCC;
using mp4test::Box;
using mp4test::Builder;
using mp4test::Bytes;
using mp4test::Cat;
using mp4test::Descriptor;
using mp4test::FullBox;

// An esds box read on its own, from a block holding only it.
struct ReadEsds {
    Bytes bytes;
    std::unique_ptr<mp4::EsdsBox> box;
    explicit ReadEsds(const Bytes& payload) : bytes(FullBox("esds", 0, 0, payload)) {
        box = std::make_unique<mp4::EsdsBox>(0, static_cast<std::int32_t>(bytes.size()), nullptr);
        mp4::MemoryReader r(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        box->Read(r);
    }
    mp4::DecoderConfigDescriptor* config() const {
        return box->es ? box->es->decoderConfig : nullptr;
    }
};

Bytes Config(std::uint8_t objectType, const Bytes& tail = {}) {
    return Cat({Builder().u8(objectType).u8(0x11).be24(0x123).be32(500).be32(400).build(), tail});
}

Bytes EsPayload(const Bytes& config, std::uint8_t flags = 0) {
    return Cat({Builder().be16(1).u8(flags).build(), Descriptor(4, config), Descriptor(6, {2})});
}

TEST(Descriptors, TheEsDescriptorAndItsConfiguration) {
    // 03 19 00 01 00 04 11 20 ... 06 01 02, as ISO/IEC 14496-14 writes it.
    ReadEsds e(Descriptor(3, EsPayload(Config(0x20, Bytes{0x05, 0x00}))));
    ASSERT_TRUE(e.box->es);
    EXPECT_EQ(e.box->es->payloadSize, 23u);
    EXPECT_EQ(mp4::GetEsdsObjectType(e.box.get()), 0x20);
    mp4::DecoderConfigDescriptor* c = e.config();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->streamType, 4);
    EXPECT_EQ(c->upStream, 0);
    EXPECT_EQ(c->reserved, 1);
    EXPECT_EQ(c->bufferSizeDB, 0x123u);
    EXPECT_EQ(c->maxBitrate, 500u);
    EXPECT_EQ(c->avgBitrate, 400u);
    ASSERT_TRUE(c->decSpecificInfo);
    EXPECT_TRUE(c->decSpecificInfo->data.empty());
    ASSERT_TRUE(e.box->es->slConfig);
    EXPECT_EQ(e.box->es->slConfig->predefined, 2);
    mp4test::TextWriter w;
    e.box->es->slConfig->PrintBody(w);
    EXPECT_EQ(w.out, "<PREDEFINED>2</PREDEFINED>\n");

    // Flags clear: the ES_ID line, four flag lines and the char group.
    mp4test::TextWriter es;
    e.box->es->PrintBody(es);
    EXPECT_EQ(es.out,
              "<ES_ID>1</ES_ID>\n<streamDependenceFlag>0</streamDependenceFlag>\n<URL_Flag>0</URL_Flag>\n"
              "<OCRstreamFlag>0</OCRstreamFlag>\n<streamPriority>0</streamPriority>\n<char>\n0 </char>\n");

    // All three flags: depends-on id, URL and OCR id are read in order.
    const Bytes flagged = Cat({Builder().be16(9).u8(0xE3).be16(4).u8(3).str("a:b").be16(7).build(),
                               Descriptor(4, Config(0x40)), Descriptor(6, {2})});
    ReadEsds all(Descriptor(3, flagged));
    ASSERT_TRUE(all.box->es);
    EXPECT_EQ(all.box->es->dependsOn_ES_ID, 4);
    EXPECT_EQ(all.box->es->URLstring, (Bytes{'a', ':', 'b'}));
    EXPECT_EQ(all.box->es->OCR_ES_Id, 7);
    EXPECT_EQ(all.box->es->streamPriority, 3);
    EXPECT_EQ(mp4::GetEsdsObjectType(all.box.get()), 0x40);
}

TEST(Descriptors, MissingPartsLeaveWhatWasRead) {
    // Only a DecoderConfig: no ES descriptor.
    ReadEsds noEs(Descriptor(4, Config(0x20)));
    EXPECT_EQ(noEs.box->es, nullptr);
    EXPECT_EQ(mp4::GetEsdsObjectType(noEs.box.get()), -1);
    // A DecoderConfig followed by something other than a DecSpecificInfo.
    ReadEsds noInfo(Descriptor(3, EsPayload(Config(0x20, Bytes{0x06, 0x01, 0x02}))));
    ASSERT_TRUE(noInfo.config());
    EXPECT_EQ(noInfo.config()->decSpecificInfo, nullptr);
    // No SLConfig after the DecoderConfig: refused, the configuration stays.
    const Bytes noSl = Cat({Builder().be16(1).u8(0).build(), Descriptor(4, Config(0x20))});
    ReadEsds refused(Descriptor(3, noSl));
    ASSERT_TRUE(refused.config());
    EXPECT_EQ(refused.box->es->slConfig, nullptr);
    // A second ES descriptor replaces the first.
    ReadEsds two(Cat({Descriptor(3, EsPayload(Config(0x20))), Descriptor(3, EsPayload(Config(0x40)))}));
    EXPECT_EQ(two.box->childCount(), 1u);
    EXPECT_EQ(mp4::GetEsdsObjectType(two.box.get()), 0x40);
}

TEST(Descriptors, LengthsThatPassTheirBoxAreNotTaken) {
    // An ES length of 2^28 - 1 in a small box: the walk ends there, nothing
    // is allocated.
    ReadEsds huge(Builder().u8(3).bytes({0xFF, 0xFF, 0xFF, 0x7F}).bytes(EsPayload(Config(0x20))).build());
    EXPECT_EQ(huge.box->es, nullptr);
    // A fifth length byte is not a length byte: 80 80 80 80 03 is an empty
    // descriptor, then the tag of the next one.
    ReadEsds five(Builder().u8(3).bytes({0x80, 0x80, 0x80, 0x80}).bytes(Descriptor(3, EsPayload(Config(0x40)))).build());
    EXPECT_EQ(five.box->childCount(), 1u);
    EXPECT_EQ(mp4::GetEsdsObjectType(five.box.get()), 0x40);
    // A DecSpecificInfo longer than what is left: no bytes, and the track's
    // decoder info is empty rather than made up.
    ReadEsds info(Descriptor(3, EsPayload(Config(0x20, Bytes{0x05, 0x7F, 1, 2, 3}))));
    ASSERT_TRUE(info.config() && info.config()->decSpecificInfo);
    EXPECT_TRUE(info.config()->decSpecificInfo->data.empty());
    // A URL longer than the box.
    const Bytes url = Cat({Builder().be16(1).u8(0x40).u8(250).str("x").build()});
    ReadEsds longUrl(Descriptor(3, url));
    ASSERT_TRUE(longUrl.box->es);
    EXPECT_TRUE(longUrl.box->es->URLstring.empty());
    EXPECT_EQ(longUrl.box->es->decoderConfig, nullptr);
}

// An iods box read on its own.
std::unique_ptr<mp4::IodsBox> ReadIods(const Bytes& payload, Bytes* keep) {
    *keep = FullBox("iods", 0, 0, payload);
    auto box = std::make_unique<mp4::IodsBox>(0, static_cast<std::int32_t>(keep->size()), nullptr);
    mp4::MemoryReader r(keep->data(), static_cast<std::int32_t>(keep->size()));
    EXPECT_EQ(box->Read(r), 0);
    return box;
}

TEST(Descriptors, ObjectDescriptorsOfTheIods) {
    Bytes keep;
    // Header FF DF: id 1023, no URL, reserved 0x1F; then an unknown tag is
    // passed over and an ES and an IPMP descriptor are read.
    const Bytes od = Descriptor(1, Cat({Builder().bytes({0xFF, 0xDF}).build(), Descriptor(0x0A, {1, 2, 3}),
                                        Descriptor(3, EsPayload(Config(0x40))),
                                        Descriptor(0x0B, Builder().u8(5).be16(0).str("url").build())}));
    auto iods = ReadIods(od, &keep);
    ASSERT_EQ(iods->childCount(), 1u);
    auto* o = dynamic_cast<mp4::ObjectDescriptor*>(iods->child(0));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->ObjectDescriptorID, 1023);
    EXPECT_EQ(o->URL_Flag, 0);
    EXPECT_EQ(o->reserved, 0x1F);
    ASSERT_EQ(o->childCount(), 2u);
    EXPECT_TRUE(dynamic_cast<mp4::ESDescriptor*>(o->child(0)));
    auto* ipmp = dynamic_cast<mp4::IPMPDescriptor*>(o->child(1));
    ASSERT_TRUE(ipmp);
    EXPECT_EQ(ipmp->IPMP_DescriptorID, 5);
    EXPECT_EQ(ipmp->URLString, (Bytes{'u', 'r', 'l'}));
    EXPECT_EQ(o->child(0)->kind, mp4::kDescriptorNode);
    mp4test::TextWriter w;
    mp4::PrintTree(*iods, w);
    EXPECT_EQ(mp4test::CheckXml(w.out, nullptr), "");
    EXPECT_NE(w.out.find("<UnknownDescrTag Hex=\"0x1\" offset=\"14\""), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("<URLString>0x75 0x72 0x6c </URLString>\n"), std::string::npos);

    // Reserved bits 0x1E: refused, no children.
    auto bad = ReadIods(Descriptor(1, Cat({Builder().bytes({0xFF, 0xDE}).build(), Descriptor(3, EsPayload(Config(0x40)))})),
                        &keep);
    ASSERT_EQ(bad->childCount(), 1u);
    EXPECT_EQ(bad->child(0)->childCount(), 0u);
    // An object descriptor with a URL: nothing nested is read.
    auto url = ReadIods(Descriptor(1, Cat({Builder().bytes({0x00, 0x7F}).u8(4).str("a://").build(),
                                           Descriptor(3, EsPayload(Config(0x40)))})),
                        &keep);
    auto* u = dynamic_cast<mp4::ObjectDescriptor*>(url->child(0));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->URL_Flag, 1);
    EXPECT_STREQ(u->URLstring.data(), "a://");
    EXPECT_EQ(u->childCount(), 0u);
    // The tag ISO/IEC 14496-14 writes (MP4_IOD_Tag 0x10) makes no node.
    auto mp4Tag = ReadIods(Descriptor(0x10, Builder().be16(0x004F).zeros(5).build()), &keep);
    EXPECT_EQ(mp4Tag->childCount(), 0u);
    // IPMP data longer than the box: refused without it.
    auto longIpmp = ReadIods(Descriptor(1, Cat({Builder().bytes({0xFF, 0xDF}).build(),
                                                Builder().u8(0x0B).u8(0x40).u8(1).be16(1).zeros(3).build()})),
                             &keep);
    ASSERT_EQ(longIpmp->childCount(), 1u);
    EXPECT_EQ(longIpmp->child(0)->childCount(), 0u);  // the IPMP descriptor passes the object's end
}

TEST(Descriptors, TheInitialObjectDescriptorOfAFile) {
    const Bytes made = mp4test::HandMade("operator.mp4");
    mp4test::Parsed p = mp4test::ParseBytes(made);
    ASSERT_EQ(p.result, 0);
    auto* iod = dynamic_cast<mp4::InitialObjectDescriptor*>(
        mp4::FindBoxOf<mp4::IodsBox>(FourCC("iods"), &p.file->root)->child(0));
    ASSERT_TRUE(iod);
    EXPECT_EQ(iod->ObjectDescriptorID, 1);
    EXPECT_EQ(iod->includeInlineProfileLevelFlag, 0);
    EXPECT_EQ(iod->reserved, 0xF);
    EXPECT_EQ(iod->ODProfileLevelIndication, 0xFF);
    EXPECT_EQ(iod->audioProfileLevelIndication, 0x0F);
    EXPECT_EQ(iod->visualProfileLevelIndication, 0x7F);
    ASSERT_EQ(iod->childCount(), 2u);
    auto* es = dynamic_cast<mp4::ESDescriptor*>(iod->child(0));
    ASSERT_TRUE(es && es->decoderConfig);
    EXPECT_EQ(es->ES_ID, 3);
    auto* ipmp = dynamic_cast<mp4::IPMPDescriptor*>(iod->child(1));
    ASSERT_TRUE(ipmp);
    EXPECT_EQ(ipmp->IPMP_data, (Bytes{9, 8, 7, 6}));
}

TEST(CodecInfoChunk, TheQcelpFormatChunk) {
    const Bytes made = mp4test::HandMade("qcelp-visual.mp4");
    mp4test::Parsed p = mp4test::ParseBytes(made);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.file->GetObjectTypeIndication(mp4::kHandlerSound), 0xE1);
    mp4::XmlNode* sound = p.file->FindTrak(mp4::kHandlerSound);
    auto* esds = mp4::FindBoxOf<mp4::EsdsBox>(FourCC("esds"), sound);
    ASSERT_TRUE(esds && esds->es && esds->es->decoderConfig && esds->es->decoderConfig->decSpecificInfo);
    const mp4::DecSpecificInfo* dsi = esds->es->decoderConfig->decSpecificInfo;
    ASSERT_TRUE(dsi->codecInfo);
    const mp4::CodecInfoBox& c = *dsi->codecInfo;
    EXPECT_EQ(c.kind, mp4::kChunkBoxNode);
    EXPECT_EQ(c.type, FourCC("fmt "));
    EXPECT_EQ(c.offset, 4);
    EXPECT_EQ(c.size, 158);
    EXPECT_EQ(c.payloadSize, 150);
    EXPECT_EQ(c.major, 1);
    EXPECT_EQ(c.minor, 0);
    EXPECT_EQ(c.codecGuid[0], 0x40);
    EXPECT_EQ(c.codecGuid[15], 0x4F);
    EXPECT_EQ(c.codecVersion, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.codecName), "Qcelp 13K");
    EXPECT_EQ(c.averageBps, 14000);
    EXPECT_EQ(c.packetSize, 35);
    EXPECT_EQ(c.blockSize, 160);
    EXPECT_EQ(c.samplingRate, 8000);  // 40 1F
    EXPECT_EQ(c.sampleSize, 16);
    EXPECT_EQ(c.numRates, 5u);
    EXPECT_EQ(c.rateSize[0], 34);
    EXPECT_EQ(c.rateOctet[0], 4);
    EXPECT_EQ(c.rateSize[3], 3);
    EXPECT_EQ(c.rateOctet[3], 1);
    EXPECT_TRUE(c.notLoaded);

    // Text output prints the chunk: 16 GUID and 80 name bytes without
    // lines of their own, eight pairs of rate lines.
    mp4test::TextWriter w;
    mp4::PrintTree(const_cast<mp4::CodecInfoBox&>(c), w);
    EXPECT_EQ(w.out.find("<fmt_ offset=\"4\" size=\"158\">\n<chunksize val=\"150\"/>\n<major val=\"1\"/>\n"), 0u);
    const std::size_t guid = w.out.find("<codecguid>\n") + 12;
    EXPECT_EQ(w.out.substr(guid, 6), "64 65 ");
    std::size_t pairs = 0;
    for (std::size_t at = 0; (at = w.out.find("<ratesize", at)) != std::string::npos; ++at) ++pairs;
    EXPECT_EQ(pairs, 8u);
}

TEST(CodecInfoChunk, ShortAndOddConfigurations) {
    struct Case {
        const char* what;
        Bytes info;
        bool chunk;
        std::uint16_t samplingRate;
    };
    const Bytes qcelp = mp4test::QcelpConfig();
    Bytes code = qcelp;
    std::copy_n("XXXX", 4, code.begin() + 4);
    const Case cases[] = {
        // The chunk code is not compared.
        {"any code", code, true, 8000},
        // 12 bytes: built, the fields past the data keep failure values.
        {"12 bytes", Bytes(qcelp.begin(), qcelp.begin() + 12), true, 0xFFFF},
        {"11 bytes", Bytes(11, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadEsds e(Descriptor(3, EsPayload(Config(0xE1, Descriptor(5, c.info)))));
        ASSERT_TRUE(e.config() && e.config()->decSpecificInfo);
        const mp4::CodecInfoBox* chunk = e.config()->decSpecificInfo->codecInfo;
        ASSERT_EQ(chunk != nullptr, c.chunk);
        if (chunk) {
            EXPECT_EQ(chunk->samplingRate, c.samplingRate);
        }
    }
}

TEST(VisualHeaders, ObjectsOfAnMpeg4VisualConfiguration) {
    const Bytes config = mp4test::VisualConfig();
    ReadEsds e(Descriptor(3, EsPayload(Config(0x20, Descriptor(5, config)))));
    ASSERT_TRUE(e.config() && e.config()->decSpecificInfo);
    const mp4::VisualObjectSequence* vos = e.config()->decSpecificInfo->visualObjectSequence;
    ASSERT_TRUE(vos);
    EXPECT_EQ(vos->kind, mp4::kVisualHeaderNode);
    EXPECT_EQ(vos->start_code_value, 0xB0);
    EXPECT_EQ(vos->profile_and_level_indication, 0x08);
    // The user data after the sequence header, and the object after it.
    ASSERT_TRUE(vos->userData);
    EXPECT_EQ(vos->userData->offset, 5);
    EXPECT_EQ(vos->userData->first, 0x1B2);
    const mp4::VisualObject* vo = vos->visualObject;
    ASSERT_TRUE(vo);
    EXPECT_EQ(vo->offset, 17);
    EXPECT_EQ(vo->visual_object_verid, 2);
    EXPECT_EQ(vo->visual_object_priority, 1);
    EXPECT_EQ(vo->visual_object_type, 1);
    ASSERT_TRUE(vo->videoSignalType);
    EXPECT_EQ(vo->videoSignalType->video_format, 5);
    EXPECT_EQ(vo->videoSignalType->colour_primaries, 1);
    EXPECT_EQ(vo->videoSignalType->matrix_coefficients, 1);
    EXPECT_EQ(vo->userData, nullptr);
    const mp4::VideoObjectLayer* vol = vo->videoObjectLayer;
    ASSERT_TRUE(vol);
    EXPECT_EQ(vol->start_code, 0x120);
    EXPECT_EQ(vol->video_object_layer_verid, 2);  // the visual object's
    EXPECT_EQ(vol->aspect_ratio_info, 1);
    EXPECT_EQ(vol->chroma_format, 1);
    EXPECT_EQ(vol->vop_time_increment_resolution, 30000);
    EXPECT_EQ(vol->fixed_vop_rate, 1);
    EXPECT_EQ(vol->fixed_vop_time_increment, 1001);  // 15 bits
    EXPECT_EQ(vol->video_object_layer_width, 352);
    EXPECT_EQ(vol->video_object_layer_height, 288);
    EXPECT_EQ(vol->obmc_disable, 1);
    EXPECT_EQ(vol->quant_type, 1);
    EXPECT_EQ(vol->intra_quant_mat[0], 8);
    EXPECT_EQ(vol->intra_quant_mat[2], 24);
    EXPECT_EQ(vol->intra_quant_mat[3], 0);
    EXPECT_EQ(vol->complexity_estimation_disable, 1);
    EXPECT_EQ(vol->resync_marker_disable, 1);
    EXPECT_EQ(vol->scalability, 0);

    mp4test::TextWriter w;
    mp4::PrintTree(*e.box, w);
    EXPECT_EQ(mp4test::CheckXml(w.out, nullptr), "");
    for (const char* line : {"<visual_object offset=\"17\" >\n", "<visual_object_type val=\"0x1(Video ID)\"/>\n",
                             "<aspect_ratio_info val=\"0x1(1:1,square)\"/>\n",
                             "<quant_type>\n<load_intra_quant_mat val=\"1\"/>\n<data>\n0x80x100x18\n</data>\n"
                             "</quant_type>\n<quarter_sample val=\"0\"/>\n",
                             "<reduced_resolution_vop_enable val=\"0\"/>\n<scalability val=\"0\"/>\n"
                             "</video_object_layer>\n</visual_object>\n</visual_object_sequence>\n"})
        EXPECT_NE(w.out.find(line), std::string::npos) << line;
}

TEST(VisualHeaders, AVersionOneLayerWithComplexityEstimation) {
    testsupport::BitWriter w;
    w.put(0x1B0, 32).put(0xF5, 8).put(0x1B5, 32).put(0, 1).put(1, 4);  // no identifier: verid 1; video
    w.put(0, 1).put(0, 1);                                               // no signal type, stuffing
    while (w.bits() % 8) w.put(1, 1);
    w.put(0x1B2, 32).put(0x41424344, 32);  // user data between the object and its layer
    w.put(0x100, 32);
    w.put(0x121, 32).put(1, 1).put(4, 8).put(1, 1).put(1, 4).put(2, 3);  // layer identifier: verid 1
    w.put(15, 4).put(12, 8).put(11, 8);                                   // extended PAR 12:11
    w.put(0, 1).put(0, 2).put(1, 1).put(25, 16).put(1, 1).put(0, 1);      // no fixed rate
    w.put(1, 1).put(176, 13).put(1, 1).put(144, 13).put(1, 1);
    w.put(1, 1).put(0, 1).put(1, 1);  // interlaced, obmc, sprite (1 bit): static
    w.put(64, 13).put(1, 1).put(48, 13).put(1, 1).put(0, 13).put(1, 1).put(0, 13).put(1, 1);
    w.put(2, 6).put(1, 2).put(0, 1).put(1, 1);  // warping points, accuracy, brightness, low latency
    w.put(1, 1).put(5, 4).put(12, 4);           // not_8_bit: precision 5, 12 bits a pixel
    w.put(0, 1);                                // quant_type
    w.put(0, 1).put(1, 2);                      // complexity estimation, method 1
    w.put(1, 1);                                // shape group off
    w.put(0, 1).put(1, 1).put(0, 1).put(1, 1).put(0, 1).put(1, 1);  // texture set 1, marker
    w.put(1, 1);                                                    // texture set 2 off
    w.put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 1).put(1, 1).put(0, 1).put(1, 1);  // motion, marker
    w.put(0, 1).put(1, 1).put(0, 1);                                // version 2: sadct, quarterpel
    w.put(0, 1).put(1, 1).put(1, 1);  // resync, data partitioned with reversible VLC
    w.put(0, 1);                      // scalability
    while (w.bits() % 8) w.put(1, 1);
    const Bytes config = w.build();
    ReadEsds e(Descriptor(3, EsPayload(Config(0x20, Descriptor(5, config)))));
    const mp4::VisualObject* vo = e.config()->decSpecificInfo->visualObjectSequence->visualObject;
    ASSERT_TRUE(vo);
    EXPECT_EQ(vo->visual_object_verid, 1);
    EXPECT_EQ(vo->videoSignalType->video_signal_type, 0);
    ASSERT_TRUE(vo->userData);
    EXPECT_EQ(vo->userData->first, 0x41424344);
    const mp4::VideoObjectLayer* vol = vo->videoObjectLayer;
    ASSERT_TRUE(vol);
    EXPECT_EQ(vol->start_code, 0x121);
    EXPECT_EQ(vol->video_object_layer_priority, 2);
    EXPECT_EQ(vol->par_width, 12);
    EXPECT_EQ(vol->par_height, 11);
    EXPECT_EQ(vol->video_object_layer_width, 176);
    EXPECT_EQ(vol->sprite_enable, 1);
    EXPECT_EQ(vol->sprite_width, 64);
    EXPECT_EQ(vol->sprite_height, 48);
    EXPECT_EQ(vol->no_of_sprite_warping_points, 2);
    EXPECT_EQ(vol->low_latency_sprite_enable, 1);
    EXPECT_EQ(vol->quant_precision, 5);
    EXPECT_EQ(vol->bits_per_pixel, 12);
    const mp4::ComplexityEstimation& c = vol->complexity;
    EXPECT_EQ(c.estimation_method, 1);
    EXPECT_EQ(c.shape_complexity_estimation_disable, 1);
    EXPECT_EQ(c.intra_blocks, 1);
    EXPECT_EQ(c.inter_blocks, 0);
    EXPECT_EQ(c.not_coded_blocks, 0);
    EXPECT_EQ(c.apm, 1);
    EXPECT_EQ(c.npm, 1);
    EXPECT_EQ(c.halfpel2, 1);
    EXPECT_EQ(c.halfpel4, 0);
    EXPECT_EQ(c.sadct, 1);
    EXPECT_EQ(c.quarterpel, 0);
    EXPECT_EQ(vol->data_partitioned, 1);
    EXPECT_EQ(vol->reversible_vlc, 1);

    mp4test::TextWriter text;
    mp4::PrintTree(*e.box, text);
    EXPECT_EQ(mp4test::CheckXml(text.out, nullptr), "");
    for (const char* line :
         {"<aspect_ratio_info val=\"0xf(extended PAR)\"/>\n<par_width val=\"0xc\"/>\n<par_height val=\"0xb\"/>\n",
          "<sprite_enable val=\"1\"/>\n<sprite_width val=\"64\"/>\n",
          "<not_8_bit>\n<quant_precision val=\"5\"/>\n<bits_per_pixel val=\"12\"/>\n</not_8_bit>\n",
          "<estimation_method val=\"1\"/>\n<shape_complexity_estimation_disable val=\"1\"/>\n"
          "<texture_complexity_estimation_set_1_disable val=\"0\"/>\n<intra_blocks val=\"1\"/>\n",
          "<halfpel4 val=\"0\"/>\n<version2_complexity_estimation_disable val=\"0\"/>\n<sadct val=\"1\"/>\n"
          "<quarterpel val=\"0\"/>\n<resync_marker_disable val=\"0\"/>\n",
          "<reversible_vlc val=\"1\"/>\n<scalability val=\"0\"/>\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
    // verid 1: no quarter_sample, newpred or reduced-resolution lines.
    EXPECT_EQ(text.out.find("quarter_sample"), std::string::npos);
    EXPECT_EQ(text.out.find("newpred"), std::string::npos);
}

TEST(VisualHeaders, WhatIsNotASequence) {
    // A payload that starts with a video object start code: the sequence
    // object says so and has no children.
    Bytes vo = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06};
    ReadEsds e(Descriptor(3, EsPayload(Config(0x20, Descriptor(5, vo)))));
    const mp4::VisualObjectSequence* vos = e.config()->decSpecificInfo->visualObjectSequence;
    ASSERT_TRUE(vos);
    EXPECT_EQ(vos->childCount(), 0u);
    // 11 bytes build nothing; another object type builds nothing.
    const Bytes config = mp4test::VisualConfig();
    ReadEsds shortInfo(Descriptor(3, EsPayload(Config(0x20, Descriptor(5, Bytes(config.begin(), config.begin() + 11))))));
    EXPECT_EQ(shortInfo.config()->decSpecificInfo->visualObjectSequence, nullptr);
    ReadEsds audio(Descriptor(3, EsPayload(Config(0x40, Descriptor(5, config)))));
    EXPECT_EQ(audio.config()->decSpecificInfo->childCount(), 0u);
}

}  // namespace
