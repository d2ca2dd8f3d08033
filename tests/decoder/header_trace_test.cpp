// Every header field of every unit of real streams against ffmpeg's trace of the same stream
// (-bsf:v trace_headers). Linux only: the test runs ffmpeg; streams come from the shared
// conformance folder and from tests/data.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <stdio.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decoder_harness.h"
#include "decoder/header_parser.h"
#include "support/header_trace.h"

namespace zelnar {
namespace test {
namespace {

// The decoder's values under the trace's names.
Fields snapshot(const VideoDecoder &d, const std::string &kind) {
  // The kind selects one header's fields, and the matrices at the end are added for each kind. The
  // test walks the trace's fields and looks each one up here, so a surplus entry does no harm,
  // while a name missing here fails the test unless ignored() drops it.
  Fields f;
  if (kind == "seq") {
    const SequenceHeader &s = d.sequence;
    const SequenceExtension &e = d.sequence_extension;
    // The MPEG-2 sequence header carries only the low 12 bits of each size, and the upper bits are
    // compared through the extension's own field. A width of 4100 gives 4100 & 4095 = 4 here.
    f["Sequence Header:horizontal_size_value"] = s.horizontal_size & 4095;
    f["Sequence Header:vertical_size_value"] = s.vertical_size & 4095;
    f["Sequence Header:aspect_ratio_information"] = s.aspect_ratio_information;
    f["Sequence Header:frame_rate_code"] = s.frame_rate_code;
    f["Sequence Header:bit_rate_value"] = s.bit_rate_value;
    f["Sequence Header:vbv_buffer_size_value"] = s.vbv_buffer_size_value;
    f["Sequence Header:constrained_parameters_flag"] = s.constrained_parameters_flag;
    f["Sequence Extension:profile_and_level_indication"] = e.profile_and_level_indication;
    f["Sequence Extension:progressive_sequence"] = e.progressive_sequence;
    f["Sequence Extension:chroma_format"] = e.chroma_format;
    f["Sequence Extension:horizontal_size_extension"] = e.horizontal_size_extension;
    f["Sequence Extension:vertical_size_extension"] = e.vertical_size_extension;
    f["Sequence Extension:bit_rate_extension"] = e.bit_rate_extension;
    f["Sequence Extension:vbv_buffer_size_extension"] = e.vbv_buffer_size_extension;
    f["Sequence Extension:low_delay"] = e.low_delay;
    f["Sequence Extension:frame_rate_extension_n"] = e.frame_rate_extension_n;
    f["Sequence Extension:frame_rate_extension_d"] = e.frame_rate_extension_d;
    const SequenceDisplayExtension &x = d.display_extension;
    f["Sequence Display Extension:video_format"] = x.video_format;
    f["Sequence Display Extension:colour_description"] = x.colour_description;
    f["Sequence Display Extension:colour_primaries"] = x.colour_primaries;
    f["Sequence Display Extension:transfer_characteristics"] = x.transfer_characteristics;
    f["Sequence Display Extension:matrix_coefficients"] = x.matrix_coefficients;
    f["Sequence Display Extension:display_horizontal_size"] = x.display_horizontal_size;
    f["Sequence Display Extension:display_vertical_size"] = x.display_vertical_size;
    // The trace numbers matrix entries in the order they are transmitted, which is zigzag, while
    // the decoder's arrays are indexed by position. Entry k is therefore read through the scan
    // table: in the standard zigzag, entry 2 is position 8, the start of the second row.
    for (int k = 0; k < 64; ++k) {
      const std::string i = "[" + std::to_string(k) + "]";
      f["Sequence Header:intra_quantiser_matrix" + i] = d.intra_quantiser_matrix[ZIGZAG_SCAN[k]];
      f["Sequence Header:non_intra_quantiser_matrix" + i] = d.non_intra_quantiser_matrix[ZIGZAG_SCAN[k]];
    }
  } else if (kind == "gop") {
    const GopHeader &g = d.gop;
    // The trace gives the time code as one 25-bit number, so the separate parts are packed back in
    // stream order, marker bit included. For 01:02:03 and picture 4, with the marker set and no
    // drop flag: 524288 + 16384 + 4096 + 192 + 4 = 544964.
    f["Group of Pictures Header:time_code"] = (g.drop_frame_flag << 24) | (g.time_code_hours << 19) |
                                              (g.time_code_minutes << 13) | (g.marker_bit << 12) |
                                              (g.time_code_seconds << 6) | g.time_code_pictures;
    f["Group of Pictures Header:closed_gop"] = g.closed_gop;
    f["Group of Pictures Header:broken_link"] = g.broken_link;
  } else {
    const PictureHeader &p = d.picture;
    const PictureCodingExtension &c = d.coding;
    f["Picture Header:temporal_reference"] = p.temporal_reference;
    f["Picture Header:picture_coding_type"] = p.picture_coding_type;
    f["Picture Header:vbv_delay"] = p.vbv_delay;
    // Only P (2) and B (3) picture headers carry the forward fields, and only B pictures the
    // backward ones. The decoder keeps each f_code less one, so 1 is added to get back the coded
    // value: a stored 0 is a coded 1.
    if (p.picture_coding_type == 2 || p.picture_coding_type == 3) {
      f["Picture Header:full_pel_forward_vector"] = p.full_pel_forward_vector;
      f["Picture Header:forward_f_code"] = p.forward_f_code + 1;
    }
    if (p.picture_coding_type == 3) {
      f["Picture Header:full_pel_backward_vector"] = p.full_pel_backward_vector;
      f["Picture Header:backward_f_code"] = p.backward_f_code + 1;
    }
    // The first index is the direction (forward, backward) and the second the component
    // (horizontal, vertical). These values are also stored less one.
    for (int s = 0; s < 2; ++s)
      for (int t = 0; t < 2; ++t)
        f["Picture Coding Extension:f_code[" + std::to_string(s) + "][" + std::to_string(t) + "]"] = c.f_code[s][t] + 1;
    f["Picture Coding Extension:intra_dc_precision"] = c.intra_dc_precision;
    f["Picture Coding Extension:picture_structure"] = c.picture_structure;
    f["Picture Coding Extension:top_field_first"] = c.top_field_first;
    f["Picture Coding Extension:frame_pred_frame_dct"] = c.frame_pred_frame_dct;
    f["Picture Coding Extension:concealment_motion_vectors"] = c.concealment_motion_vectors;
    f["Picture Coding Extension:q_scale_type"] = c.q_scale_type;
    f["Picture Coding Extension:intra_vlc_format"] = c.intra_vlc_format;
    f["Picture Coding Extension:alternate_scan"] = c.alternate_scan;
    f["Picture Coding Extension:repeat_first_field"] = c.repeat_first_field;
    f["Picture Coding Extension:chroma_420_type"] = c.chroma_420_type;
    f["Picture Coding Extension:progressive_frame"] = c.progressive_frame;
    f["Picture Coding Extension:composite_display_flag"] = c.composite_display_flag;
    f["Picture Coding Extension:v_axis"] = c.v_axis;
    f["Picture Coding Extension:field_sequence"] = c.field_sequence;
    f["Picture Coding Extension:sub_carrier"] = c.sub_carrier;
    f["Picture Coding Extension:burst_amplitude"] = c.burst_amplitude;
    f["Picture Coding Extension:sub_carrier_phase"] = c.sub_carrier_phase;
    const QuantMatrixExtension &q = d.quant_matrix_extension;
    f["Quant Matrix Extension:load_intra_quantiser_matrix"] = q.load_intra_quantiser_matrix;
    f["Quant Matrix Extension:load_non_intra_quantiser_matrix"] = q.load_non_intra_quantiser_matrix;
    f["Quant Matrix Extension:load_chroma_intra_quantiser_matrix"] = q.load_chroma_intra_quantiser_matrix;
    f["Quant Matrix Extension:load_chroma_non_intra_quantiser_matrix"] = q.load_chroma_non_intra_quantiser_matrix;
  }
  // A quant matrix extension may follow any header in the trace's records.
  for (int k = 0; k < 64; ++k) {
    const std::string i = "[" + std::to_string(k) + "]";
    // The intra and non-intra arrays are the same ones reported under the sequence header's names,
    // since either header can load them. The chroma matrices appear only under the extension's
    // names.
    f["Quant Matrix Extension:intra_quantiser_matrix" + i] = d.intra_quantiser_matrix[ZIGZAG_SCAN[k]];
    f["Quant Matrix Extension:non_intra_quantiser_matrix" + i] = d.non_intra_quantiser_matrix[ZIGZAG_SCAN[k]];
    f["Quant Matrix Extension:chroma_intra_quantiser_matrix" + i] = d.chroma_intra_quantiser_matrix[ZIGZAG_SCAN[k]];
    f["Quant Matrix Extension:chroma_non_intra_quantiser_matrix" + i] =
        d.chroma_non_intra_quantiser_matrix[ZIGZAG_SCAN[k]];
  }
  return f;
}

// Names in the trace that the decoder does not keep.
bool ignored(const std::string &key) {
  // A key has the form group:name and is split at its first colon. Without a colon, find returns
  // npos and npos + 1 wraps to 0, so both parts become the whole key.
  const size_t colon = key.find(':');
  const std::string group = key.substr(0, colon), name = key.substr(colon + 1);
  if (group == "Picture Display Extension") return true;
  // The last comparison matches a prefix of 25 characters, the full length of that literal, so
  // names with an index after it are dropped too.
  if (name == "marker_bit" || name == "extra_bit_picture" || name.compare(0, 25, "extra_information_picture") == 0)
    return true;
  if (name == "sequence_header_code" || name == "group_start_code" || name == "picture_start_code") return true;
  // The sequence header's load flags are not kept; their matrices are.
  return group == "Sequence Header" && name.compare(0, 5, "load_") == 0;
}

TEST(HeaderTrace, EveryHeaderFieldMatchesFfmpeg) {
  // A non-zero exit status means ffmpeg could not be run, and the test is then skipped instead of
  // failed.
  if (system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> streams = trace_streams();
  if (streams.empty()) GTEST_SKIP() << "no streams";
  size_t skipped = 0;
  for (const std::string &stream : streams) {
    SCOPED_TRACE(stream);
    std::vector<Record> expected;
    ASSERT_TRUE(run_trace(stream, &expected));
    if (expected.empty()) {
      // ffmpeg passes no packet of a D-picture stream on: nothing to compare with.
      ++skipped;
      continue;
    }
    const std::vector<uint8_t> data = read_file(stream);

    ScopedRecordingSlices slices;
    TestDecoder t;
    t.sink.hold_output = false;
    std::vector<Record> actual;
    size_t offset = 0;
    // At least four bytes, the length of a start code, must remain. The guard bounds the loop,
    // because a unit that consumes nothing leaves the offset where it was.
    for (int guard = 0; offset + 4 <= data.size() && guard < 10000000; ++guard) {
      int32_t code = 0;
      // Read before the unit is decoded, as this count marks where a second field's own chunks
      // will begin.
      const uint32_t items_before = t.decoder->user_data_stores[t.decoder->collect_store].item_count;
      t.decoder->decode_unit(data.data() + offset, static_cast<int32_t>(data.size() - offset), &code);
      const int32_t consumed = t.decoder->decoder_bytes_consumed();
      ASSERT_NE(t.decoder->decoder_status(), DEC_NO_MEMORY);
      ASSERT_NE(t.decoder->decoder_status(), DEC_HEADER_ERROR);
      if (code == -1) break;
      // The codes include the start code prefix: 0x1B3 is a sequence header, 0x1B8 a group of
      // pictures and 0x100 a picture. Other units, and calls that consumed nothing, produce no
      // record.
      if (consumed > 0 && (code == 0x1B3 || code == 0x1B8 || code == 0x100)) {
        Record r;
        r.kind = code == 0x1B3 ? "seq" : code == 0x1B8 ? "gop" : "pic";
        // The values are copied now because later units go through the same decoder and can change
        // its header fields.
        r.fields = snapshot(*t.decoder, r.kind);
        UserDataItem *const *items = nullptr;
        int32_t context = 0;
        const int32_t count = t.decoder->get_user_data(&items, &context, true);
        // Both fields of a frame collect into one store: the second field's own chunks follow the first's.
        const bool second_field = code == 0x100 && t.decoder->current && t.decoder->current->second_field;
        // With 2 items before the unit and 5 after it, a second field takes items 2 to 4, while
        // other records start at item 0. The bytes are joined into one run, so the comparison does
        // not see where one chunk ends and the next begins.
        for (int32_t i = second_field ? static_cast<int32_t>(items_before) : 0; i < count; ++i)
          r.user_data.insert(r.user_data.end(), items[i]->bytes, items[i]->bytes + items[i]->length);
        actual.push_back(r);
      }
      offset += static_cast<size_t>(consumed);
    }

    // Probe mode on the host's buffer: the whole stream given at once yields its first sequence
    // header with the extensions and user data that follow it.
    {
      // A fresh decoder keeps the values left by the full decode above out of the probe's result.
      TestDecoder probe;
      int32_t used = 0;
      EXPECT_TRUE(probe.decoder->probe_sequence_header(data.data(), static_cast<int32_t>(data.size()), &used));
      // An MPEG sequence header without matrices takes 12 bytes: a 4-byte start code and 64 bits
      // of fields. The next check requires the probe to stop before the end of the stream.
      EXPECT_GE(used, 12);
      EXPECT_LT(used, static_cast<int32_t>(data.size()));
      const Fields probed = snapshot(*probe.decoder, "seq");
      ASSERT_EQ(expected[0].kind, "seq");
      for (const auto &field : expected[0].fields) {
        // Quantiser matrix extension fields are left out of the probe comparison; the
        // record-by-record comparison below does check them.
        if (ignored(field.first) || field.first.compare(0, 23, "Quant Matrix Extension:") == 0) continue;
        auto it = probed.find(field.first);
        ASSERT_NE(it, probed.end()) << field.first;
        EXPECT_EQ(it->second, field.second) << "probe: " << field.first;
      }
    }

    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(actual.size(), expected.size());
    int compared = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i].kind, expected[i].kind) << "record " << i;
      for (const auto &field : expected[i].fields) {
        if (ignored(field.first)) continue;
        auto it = actual[i].fields.find(field.first);
        // This must be fatal, since the next line dereferences the iterator. A wrong value only
        // fails its own check, so one run reports every mismatch in the record.
        ASSERT_NE(it, actual[i].fields.end()) << "record " << i << ": no value for " << field.first;
        EXPECT_EQ(it->second, field.second) << "record " << i << " " << expected[i].kind << ": " << field.first;
        ++compared;
      }
      EXPECT_EQ(actual[i].user_data, expected[i].user_data) << "user data of record " << i;
    }
    // Without this count, a stream whose fields were all ignored would pass with nothing compared.
    EXPECT_GT(compared, 0);
  }
  // At least one stream must have given records to compare. The list is known not to be empty
  // here, as the test was skipped earlier in that case.
  EXPECT_LT(skipped, streams.size());
}

}  // namespace
}  // namespace test
}  // namespace zelnar

#endif
