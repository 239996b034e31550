#include "sources/JpegImageDecoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <utility>

#include "sources/DecoderChecks.h"

namespace {

// libjpeg reports failures by calling error_exit, which must not return. It jumps back to the
// setjmp of the Protected* function that called into libjpeg; those functions hold no object
// with a destructor, so the jump skips no C++ clean-up.
struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Progressive files can hold any number of scans, each a pass over the whole image; real
// encoders write about ten. The limit stops a small file from costing minutes.
constexpr int kMaxScans = 500;

struct JpegState {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  jpeg_progress_mgr progress;
  bool created;
};

[[noreturn]] void FailJpeg(j_common_ptr common) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
  (*common->err->format_message)(common, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (level -1) are what libjpeg says about damaged data: corrupt entropy codes,
// premature end of data, extraneous bytes. Each fails the decode. Higher levels are traces.
void EmitJpegMessage(j_common_ptr common, int level) {
  if (level >= 0) return;
  int code = common->err->msg_code;
  // Odd version fields in application markers say nothing about the pixels.
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  FailJpeg(common);
}

void CheckScanCount(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

// libjpeg reads a header through this source from the file itself, a block at a time, so
// nothing past the header is read.
struct ReaderSource {
  jpeg_source_mgr base;
  SourceReader* reader;
  uint64_t next;  // where the next block starts in the file
  JOCTET block[16384];
};

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

boolean FillFromReader(j_decompress_ptr info) {
  auto* source = reinterpret_cast<ReaderSource*>(info->src);
  uint64_t size = source->reader->Size();
  size_t count = source->next < size ? static_cast<size_t>(std::min<uint64_t>(sizeof source->block, size - source->next)) : 0;
  if (count == 0 || !source->reader->Read(source->next, count, source->block)) {
    // As libjpeg's own sources do: a warning, then an end marker so the reader stops.
    WARNMS(info, JWRN_JPEG_EOF);
    source->block[0] = 0xff;
    source->block[1] = JPEG_EOI;
    count = 2;
  } else {
    source->next += count;
  }
  source->base.next_input_byte = source->block;
  source->base.bytes_in_buffer = count;
  return TRUE;
}

void SkipInReader(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<ReaderSource*>(info->src);
  if (count <= 0) return;
  auto bytes = static_cast<size_t>(count);
  if (bytes <= source->base.bytes_in_buffer) {
    source->base.next_input_byte += bytes;
    source->base.bytes_in_buffer -= bytes;
    return;
  }
  source->next += bytes - source->base.bytes_in_buffer;
  source->base.bytes_in_buffer = 0;
}

void SetReaderSource(ReaderSource& source, SourceReader& reader) {
  std::memset(&source.base, 0, sizeof source.base);
  source.base.init_source = InitSource;
  source.base.fill_input_buffer = FillFromReader;
  source.base.skip_input_data = SkipInReader;
  source.base.resync_to_restart = jpeg_resync_to_restart;
  source.base.term_source = TermSource;
  source.reader = &reader;
  source.next = 0;
}

// Reads from `source` when given, else from the `size` bytes at `data`.
bool ProtectedOpen(JpegState* state, const uint8_t* data, size_t size, jpeg_source_mgr* source) {
  state->info.err = jpeg_std_error(&state->errors.base);
  state->errors.base.error_exit = FailJpeg;
  state->errors.base.emit_message = EmitJpegMessage;
  state->errors.message[0] = '\0';
  if (setjmp(state->errors.jump) != 0) return false;
  jpeg_create_decompress(&state->info);
  state->created = true;
  state->progress.progress_monitor = CheckScanCount;
  state->info.progress = &state->progress;
  if (source != nullptr) state->info.src = source;
  else jpeg_mem_src(&state->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state->info, TRUE);
  return true;
}

bool ProtectedStart(JpegState* state) {
  if (setjmp(state->errors.jump) != 0) return false;
  jpeg_start_decompress(&state->info);
  return true;
}

bool ProtectedReadRow(JpegState* state, uint8_t* row) {
  if (setjmp(state->errors.jump) != 0) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&state->info, rows, 1) == 1;
}

bool ProtectedFinish(JpegState* state) {
  if (setjmp(state->errors.jump) != 0) return false;
  jpeg_finish_decompress(&state->info);
  return true;
}

// Owns the libjpeg state for the C++ side.
class JpegDecoder {
 public:
  JpegDecoder() {
    std::memset(&state, 0, sizeof state);
  }
  ~JpegDecoder() {
    if (state.created) jpeg_destroy_decompress(&state.info);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  std::string Failure(const char* what) const {
    if (state.errors.message[0] == '\0') return what;
    // Missing data is named as such, whatever step noticed it.
    bool truncated = state.errors.base.msg_code == JWRN_JPEG_EOF || state.errors.base.msg_code == JERR_INPUT_EOF;
    return std::string(truncated ? "the JPEG file is truncated" : what) + " (" + state.errors.message + ")";
  }

  JpegState state;
};

// Bytes libjpeg's coefficient buffer takes for a progressive or multi-scan image: every DCT
// coefficient of every component, two bytes each.
size_t CoefficientBytes(const jpeg_decompress_struct& info) {
  size_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    size_t blocksWide = (static_cast<size_t>(info.image_width) * component.h_samp_factor + 8 * info.max_h_samp_factor - 1) /
                        (8 * info.max_h_samp_factor);
    size_t blocksHigh = (static_cast<size_t>(info.image_height) * component.v_samp_factor + 8 * info.max_v_samp_factor - 1) /
                        (8 * info.max_v_samp_factor);
    bytes += (blocksWide + component.h_samp_factor) * (blocksHigh + component.v_samp_factor) * 64 * 2;
  }
  return bytes;
}

bool OpenJpeg(const std::vector<uint8_t>& bytes, jpeg_source_mgr* source, JpegDecoder& decoder, SourceInfo& info,
              std::string& error) {
  if (!ProtectedOpen(&decoder.state, bytes.data(), bytes.size(), source)) {
    error = decoder.Failure("cannot read the JPEG header");
    return false;
  }
  const jpeg_decompress_struct& header = decoder.state.info;
  error = CheckSourceSize(header.image_width, header.image_height);
  if (!error.empty()) return false;
  info.width = header.image_width;
  info.height = header.image_height;
  info.type = SampleType::UInt8;
  // Rows of every component, as libjpeg buffers them, and the coefficients of a progressive file.
  info.scratchBytes = static_cast<size_t>(header.image_width) * 4 * 16 +
                      (header.progressive_mode ? CoefficientBytes(header) : 0);
  return true;
}

// stb's and Adobe's reading of inverted CMYK: each colour is its channel scaled by black.
uint8_t ScaleByBlack(unsigned value, unsigned black) {
  unsigned t = value * black + 128u;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

bool ProbeJpeg(SourceReader& source, SourceInfo& info, std::string& error) {
  // Declared first: libjpeg points at it until the decoder is destroyed.
  auto reading = std::make_unique<ReaderSource>();
  SetReaderSource(*reading, source);
  JpegDecoder decoder;
  return OpenJpeg({}, &reading->base, decoder, info, error);
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  JpegDecoder decoder;
  SourceInfo info;
  if (!OpenJpeg(bytes, nullptr, decoder, info, error)) return false;
  jpeg_decompress_struct& header = decoder.state.info;
  bool cmyk = header.jpeg_color_space == JCS_CMYK || header.jpeg_color_space == JCS_YCCK;
  header.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!ProtectedStart(&decoder.state)) {
    error = decoder.Failure("cannot decode the JPEG data");
    return false;
  }
  if (header.output_components != 4 || header.output_width != info.width || header.output_height != info.height) {
    error = "the JPEG colour layout is not supported";
    return false;
  }
  size_t rowBytes = static_cast<size_t>(info.width) * 4;
  // Reserved, not filled: a file that claims a large size but holds little data fails after
  // its first rows without ever touching the rest of the buffer.
  std::vector<uint8_t> pixels;
  pixels.reserve(rowBytes * info.height);
  for (unsigned y = 0; y < info.height; ++y) {
    pixels.resize(pixels.size() + rowBytes);
    if (!ProtectedReadRow(&decoder.state, pixels.data() + pixels.size() - rowBytes)) {
      error = decoder.Failure("cannot decode the JPEG data");
      return false;
    }
  }
  if (!ProtectedFinish(&decoder.state)) {
    error = decoder.Failure("cannot decode the JPEG data");
    return false;
  }
  if (cmyk) {
    for (size_t i = 0; i < pixels.size(); i += 4) {
      unsigned black = pixels[i + 3];
      for (int c = 0; c < 3; ++c) pixels[i + c] = ScaleByBlack(pixels[i + c], black);
      pixels[i + 3] = 255;
    }
  }
  image = SourceImage();
  image.width = info.width;
  image.height = info.height;
  image.type = SampleType::UInt8;
  image.rgba = std::move(pixels);
  return true;
}
