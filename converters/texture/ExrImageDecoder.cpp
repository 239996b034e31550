#include "ExrImageDecoder.h"

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <new>

#include "DecoderChecks.h"

namespace {

// The library reads from the file bytes already in memory.
class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t>& bytes) : Imf::IStream("source"), bytes(bytes) {}

  bool read(char c[], int n) override {
    if (n < 0 || static_cast<size_t>(n) > bytes.size() - position) {
      throw std::runtime_error("the OpenEXR file is truncated");
    }
    std::memcpy(c, bytes.data() + position, static_cast<size_t>(n));
    position += static_cast<size_t>(n);
    return position < bytes.size();
  }
  uint64_t tellg() override { return position; }
  void seekg(uint64_t to) override {
    if (to > bytes.size()) throw std::runtime_error("the OpenEXR file is truncated (an offset past its end)");
    position = static_cast<size_t>(to);
  }

 private:
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
};

// The library's own limits refuse absurd sizes while it reads the header, before it allocates.
void LimitLibrarySizes() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(static_cast<int>(kMaxSourceSide), static_cast<int>(kMaxSourceSide));
    Imf::Header::setMaxTileSize(static_cast<int>(kMaxSourceSide), static_cast<int>(kMaxSourceSide));
  });
}

bool ReadSize(const Imf::RgbaInputFile& file, SourceInfo& info, std::string& error) {
  const Imath::Box2i& window = file.dataWindow();
  int64_t width = static_cast<int64_t>(window.max.x) - window.min.x + 1;
  int64_t height = static_cast<int64_t>(window.max.y) - window.min.y + 1;
  if (width <= 0 || height <= 0) {
    error = "the image has no pixels";
    return false;
  }
  error = CheckSourceSize(static_cast<size_t>(width), static_cast<size_t>(height));
  if (!error.empty()) return false;
  info.width = static_cast<unsigned>(width);
  info.height = static_cast<unsigned>(height);
  info.type = SampleType::Float32;
  // The half-float pixels the library fills, and its line or tile buffers (compressed and not).
  info.scratchBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 8 + static_cast<size_t>(width) * 8 * 256 * 2;
  return true;
}

}  // namespace

bool ProbeExr(const std::vector<uint8_t>& bytes, SourceInfo& info, std::string& error) {
  LimitLibrarySizes();
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 0);  // 0: decode on the calling thread
    return ReadSize(file, info, error);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    error = std::string("cannot read the OpenEXR header (") + failure.what() + ")";
    return false;
  }
}

bool DecodeExr(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  LimitLibrarySizes();
  try {
    MemoryStream stream(bytes);
    Imf::RgbaInputFile file(stream, 0);  // 0: decode on the calling thread
    SourceInfo info;
    if (!ReadSize(file, info, error)) return false;
    if (!file.isComplete()) {
      error = "the OpenEXR file is truncated (pixel data is missing)";
      return false;
    }
    const Imath::Box2i& window = file.dataWindow();
    Imf::Array2D<Imf::Rgba> pixels(info.height, info.width);
    // The frame buffer is addressed by data-window coordinates.
    Imf::Rgba* origin = &pixels[0][0] - static_cast<ptrdiff_t>(window.min.y) * info.width - window.min.x;
    file.setFrameBuffer(origin, 1, info.width);
    file.readPixels(window.min.y, window.max.y);
    image = SourceImage();
    image.width = info.width;
    image.height = info.height;
    image.type = SampleType::Float32;
    image.rgbaf.resize(static_cast<size_t>(info.width) * info.height * 4);
    float* out = image.rgbaf.data();
    for (unsigned y = 0; y < info.height; ++y) {
      for (unsigned x = 0; x < info.width; ++x, out += 4) {
        const Imf::Rgba& pixel = pixels[y][x];
        out[0] = pixel.r;
        out[1] = pixel.g;
        out[2] = pixel.b;
        out[3] = pixel.a;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    image = SourceImage();
    error = std::string("cannot decode the OpenEXR data (") + failure.what() + ")";
    return false;
  }
}
