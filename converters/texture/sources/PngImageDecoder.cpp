#include "sources/PngImageDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "sources/ByteReader.h"
#include "sources/DecoderChecks.h"

namespace {

// Deflate cannot expand its input more than about 1032 times, so image data that would need a
// larger ratio for the pixels the header claims is missing, whatever the content.
constexpr size_t kMaxDeflateRatio = 1032;

// libpng reports failures by a longjmp to the setjmp of the Protected* function that called
// into it; those functions hold no object with a destructor, so the jump skips no C++ clean-up.
struct PngState {
  png_structp png;
  png_infop info;
  const uint8_t* data;
  size_t size;
  size_t position;
  char message[200];
};

[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// With checksum errors and benign errors turned into errors, and the ancillary chunks that do
// not touch the pixels skipped unread, what remains of libpng's warnings concerns nothing the
// converter uses.
void IgnorePngWarning(png_structp, png_const_charp) {}

// Ancillary chunks the converter has no use for (colour management, text, times, sizes). libpng
// skips them without parsing, so a flaw in one, such as the widespread "known incorrect sRGB
// profile", cannot fail an image whose pixels are sound; their checksums are still checked.
// tRNS is not among them: it is the image's transparency. Each name takes five bytes with its
// terminating zero.
constexpr png_byte kUnusedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

void ReadPngBytes(png_structp png, png_bytep to, size_t count) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (count > state->size - state->position) png_error(png, "the PNG file is truncated");
  std::memcpy(to, state->data + state->position, count);
  state->position += count;
}

bool ProtectedReadInfo(PngState* state, bool* sixteenBit, int* passes) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return false;
  png_set_crc_action(state->png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(state->png, 0);
  png_set_keep_unknown_chunks(state->png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks, sizeof kUnusedChunks / 5);
  png_set_user_limits(state->png, kMaxSourceSide, kMaxSourceSide);
  png_set_read_fn(state->png, state, ReadPngBytes);
  png_read_info(state->png, state->info);
  int colorType = png_get_color_type(state->png, state->info);
  int bitDepth = png_get_bit_depth(state->png, state->info);
  *sixteenBit = bitDepth == 16;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
  if (png_get_valid(state->png, state->info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(state->png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state->png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(state->png, *sixteenBit ? 0xffff : 0xff, PNG_FILLER_AFTER);
  if (*sixteenBit) png_set_swap(state->png);  // samples in the machine's order (little-endian hosts)
  *passes = png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);
  return true;
}

bool ProtectedReadRow(PngState* state, uint8_t* row) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return false;
  png_read_row(state->png, row, nullptr);
  return true;
}

bool ProtectedReadEnd(PngState* state) {
  if (setjmp(png_jmpbuf(state->png)) != 0) return false;
  png_read_end(state->png, nullptr);
  return true;
}

class PngDecoder {
 public:
  explicit PngDecoder(const std::vector<uint8_t>& bytes) {
    std::memset(&state, 0, sizeof state);
    state.data = bytes.data();
    state.size = bytes.size();
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, FailPng, IgnorePngWarning);
    if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  }
  ~PngDecoder() {
    if (state.png != nullptr) png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  std::string Failure(const char* what) const {
    return state.message[0] != '\0' ? std::string(what) + " (" + state.message + ")" : what;
  }

  PngState state;
};

// `bytes` is the whole file of `fileSize` bytes, or its first bytes: chunks past them are
// taken to be image data.
bool ProbeChunks(const std::vector<uint8_t>& bytes, uint64_t fileSize, SourceInfo& info, std::string& error) {
  ByteReader reader(bytes);
  reader.Skip(8);
  uint32_t headerLength = reader.U32BE();
  uint32_t headerType = reader.U32BE();
  size_t width = reader.U32BE();
  size_t height = reader.U32BE();
  unsigned bitDepth = reader.U8();
  unsigned colorType = reader.U8();
  if (!reader.ok() || headerLength != 13 || headerType != 0x49484452u) {
    error = "cannot read the PNG header";
    return false;
  }
  error = CheckSourceSize(width, height);
  if (!error.empty()) return false;
  unsigned channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  if (bitDepth == 0 || bitDepth > 16) {
    error = "cannot read the PNG header (bad bit depth)";
    return false;
  }
  // Walk the chunks, summing the image data, without reading it.
  reader.Seek(8);
  uint64_t imageDataBytes = 0;
  bool ended = false;
  while (reader.remaining() >= 12) {
    uint32_t length = reader.U32BE();
    uint32_t type = reader.U32BE();
    if (type == 0x49444154u) imageDataBytes += std::min<size_t>(length, reader.remaining());  // IDAT: what is there
    ended = type == 0x49454e44u;  // IEND
    if (ended || !reader.Skip(static_cast<size_t>(length) + 4)) break;
  }
  if (!ended && bytes.size() < fileSize) imageDataBytes += fileSize - bytes.size();
  size_t rowBytes = 1 + (width * channels * bitDepth + 7) / 8;  // with the filter byte
  if (rowBytes * height > imageDataBytes * kMaxDeflateRatio + 1024) {
    error = "the PNG file is truncated (its image data is too short for " + std::to_string(width) + "x" +
            std::to_string(height) + " pixels)";
    return false;
  }
  info.width = static_cast<unsigned>(width);
  info.height = static_cast<unsigned>(height);
  info.type = bitDepth == 16 ? SampleType::UInt16 : SampleType::UInt8;
  // The rows libpng keeps (current and previous, at the file's depth and expanded).
  info.scratchBytes = width * 8 * 4;
  return true;
}

}  // namespace

bool ProbePng(SourceReader& source, SourceInfo& info, std::string& error) {
  return ProbeChunks(source.Head(kHeadBytes), source.Size(), info, error);
}

bool DecodePng(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error, DecodeProgress* progress) {
  SourceInfo info;
  if (!ProbeChunks(bytes, bytes.size(), info, error)) return false;
  PngDecoder decoder(bytes);
  if (decoder.state.info == nullptr) throw std::bad_alloc();
  bool sixteenBit = false;
  int passes = 1;
  if (!ProtectedReadInfo(&decoder.state, &sixteenBit, &passes)) {
    error = decoder.Failure("cannot read the PNG header");
    return false;
  }
  size_t samples = static_cast<size_t>(info.width) * info.height * 4;
  size_t rowBytes = static_cast<size_t>(info.width) * 4 * (sixteenBit ? 2 : 1);
  if (png_get_rowbytes(decoder.state.png, decoder.state.info) != rowBytes) {
    error = "the PNG colour layout is not supported";
    return false;
  }
  image = SourceImage();
  image.width = info.width;
  image.height = info.height;
  image.type = sixteenBit ? SampleType::UInt16 : SampleType::UInt8;
  auto rowAt = [&](size_t y) {
    return sixteenBit ? reinterpret_cast<uint8_t*>(image.rgba16.data() + y * info.width * 4) : image.rgba.data() + y * rowBytes;
  };
  // An interlaced image revisits every row in each pass, so its buffer is needed whole; a
  // plain one grows row by row, so a file that claims more than it holds fails early.
  if (passes > 1) {
    if (sixteenBit) image.rgba16.resize(samples);
    else image.rgba.resize(samples);
    progress = nullptr;  // no row is final before the last pass
  } else {
    if (sixteenBit) image.rgba16.reserve(samples);
    else image.rgba.reserve(samples);
  }
  if (progress != nullptr) progress->Started(image);
  auto fail = [&] {
    if (progress != nullptr) progress->Abandoned();
    image = SourceImage();
    error = decoder.Failure("cannot decode the PNG data");
    return false;
  };
  // Rows are reported in bands: often enough to keep workers fed, rarely enough to cost nothing.
  constexpr size_t kReportRows = 16;
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t y = 0; y < info.height; ++y) {
      if (passes == 1) {
        if (sixteenBit) image.rgba16.resize((y + 1) * info.width * 4);
        else image.rgba.resize((y + 1) * rowBytes);
      }
      if (!ProtectedReadRow(&decoder.state, rowAt(y))) return fail();
      if (progress != nullptr && (y + 1) % kReportRows == 0) progress->RowsDone(static_cast<unsigned>(y + 1));
    }
  }
  if (!ProtectedReadEnd(&decoder.state)) return fail();
  if (progress != nullptr) progress->RowsDone(info.height);
  return true;
}
