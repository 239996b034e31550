// PNG, JPEG and TIFF sources on Windows, through the Windows Imaging Component: Debian ships no
// Windows build of libpng, libjpeg or libtiff, and every Windows (and Wine) has WIC. This file
// implements the functions of PngImageDecoder.h, JpegImageDecoder.h and TiffImageDecoder.h for
// the Windows build in their place (CMake picks it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include "sources/DecoderChecks.h"
#include "sources/JpegImageDecoder.h"
#include "sources/PngImageDecoder.h"
#include "sources/TiffImageDecoder.h"

namespace {

// Deflate cannot expand its input more than about 1032 times (as PngImageDecoder.cpp).
constexpr uint64_t kMaxDeflateRatio = 1032;

enum class Container { Png, Jpeg, Tiff };

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Png: return "PNG";
    case Container::Jpeg: return "JPEG";
    case Container::Tiff: return "TIFF";
  }
  return "image";
}

// One owner of a COM interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer != nullptr) pointer->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return pointer; }
  T* get() const { return pointer; }
  T** out() { return &pointer; }
  void** outVoid() { return reinterpret_cast<void**>(&pointer); }

 private:
  T* pointer = nullptr;
};

// COM on the calling thread for the length of one call: worker threads of the run are not
// initialised by anybody else. A thread already in a single-threaded apartment keeps it (WIC
// works in either), and is then not uninitialised by us.
class ComScope {
 public:
  ComScope() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }
  HRESULT status() const { return result; }

 private:
  HRESULT result;
};

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// The one reason of a failed call: what failed and the code the system gave.
std::string Failure(Container container, const char* what, HRESULT result) {
  if (result == E_OUTOFMEMORY) throw std::bad_alloc();
  std::string reason = std::string("cannot decode the ") + ContainerName(container) +
                       " file with the Windows Imaging Component (" + what + " failed, HRESULT " + Hex(result) + ")";
  // The codes of damaged or unreadable data, so the reason says so in words too.
  // Only the codes that say so are called damage: WIC's decoders (Wine's in particular) also
  // give E_FAIL or "unknown format" for layouts they do not support.
  if (result == WINCODEC_ERR_BADIMAGE || result == WINCODEC_ERR_BADHEADER || result == WINCODEC_ERR_FRAMEMISSING ||
      result == WINCODEC_ERR_BADSTREAMDATA || result == WINCODEC_ERR_STREAMREAD ||
      result == WINCODEC_ERR_STREAMNOTAVAILABLE || result == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)) {
    reason += ": the file is corrupt or truncated";
  } else if (result == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT || result == WINCODEC_ERR_UNSUPPORTEDOPERATION) {
    reason += ": its pixel layout is not supported by the system's decoder";
  } else if (result == E_FAIL || result == WINCODEC_ERR_COMPONENTNOTFOUND ||
             result == WINCODEC_ERR_UNKNOWNIMAGEFORMAT) {
    reason += ": the file is corrupt, truncated or in a layout the system's decoder does not support";
  }
  return reason;
}

// The first frame of a file, and what it claims.
struct Frame {
  ComRef<IWICImagingFactory> factory;
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  ComRef<IWICBitmapFrameDecode> frame;
  unsigned width = 0;
  unsigned height = 0;
  WICPixelFormatGUID format{};
  unsigned bitsPerPixel = 0;
  bool deep = false;  // more than 8 bits per channel
};

bool OpenFrame(const std::vector<uint8_t>& bytes, Container container, Frame& frame, std::string& error) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) {
    error = std::string("the ") + ContainerName(container) + " file is too large";
    return false;
  }
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    frame.factory.outVoid());
  if (FAILED(result)) {
    error = Failure(container, "creating the imaging factory", result);
    return false;
  }
  result = frame.factory->CreateStream(frame.stream.out());
  if (SUCCEEDED(result)) {
    // WIC only reads the bytes; the interface is not const-correct.
    result = frame.stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(result)) {
    error = Failure(container, "opening a stream on the file's bytes", result);
    return false;
  }
  result = frame.factory->CreateDecoderFromStream(frame.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                  frame.decoder.out());
  if (FAILED(result)) {
    error = Failure(container, "reading the header", result);
    return false;
  }
  result = frame.decoder->GetFrame(0, frame.frame.out());
  if (FAILED(result)) {
    error = Failure(container, "reading the first frame", result);
    return false;
  }
  UINT width = 0, height = 0;
  result = frame.frame->GetSize(&width, &height);
  if (FAILED(result)) {
    error = Failure(container, "reading the frame's size", result);
    return false;
  }
  error = CheckSourceSize(width, height);
  if (!error.empty()) return false;
  frame.width = width;
  frame.height = height;

  WICPixelFormatGUID format{};
  ComRef<IWICComponentInfo> component;
  ComRef<IWICPixelFormatInfo> formatInfo;
  UINT bits = 0, channels = 0;
  result = frame.frame->GetPixelFormat(&format);
  if (SUCCEEDED(result)) result = frame.factory->CreateComponentInfo(format, component.out());
  if (SUCCEEDED(result)) result = component->QueryInterface(IID_IWICPixelFormatInfo, formatInfo.outVoid());
  if (SUCCEEDED(result)) result = formatInfo->GetBitsPerPixel(&bits);
  if (SUCCEEDED(result)) result = formatInfo->GetChannelCount(&channels);
  if (FAILED(result)) {
    error = Failure(container, "reading the frame's pixel format", result);
    return false;
  }
  if (bits == 0 || channels == 0) {
    error = std::string("cannot decode the ") + ContainerName(container) + " file (unknown pixel format)";
    return false;
  }
  frame.format = format;
  frame.bitsPerPixel = bits;
  frame.deep = bits / channels > 8;
  // Where the format bounds its compression, the data must be able to hold what is claimed.
  if (container == Container::Png) {
    uint64_t rowBytes = 1 + (static_cast<uint64_t>(width) * bits + 7) / 8;
    if (rowBytes * height > bytes.size() * kMaxDeflateRatio + 1024) {
      error = "the PNG file is truncated (its image data is too short for " + std::to_string(width) + "x" +
              std::to_string(height) + " pixels)";
      return false;
    }
  }
  return true;
}

void Describe(const Frame& frame, SourceInfo& info) {
  info.width = frame.width;
  info.height = frame.height;
  info.type = frame.deep ? SampleType::UInt16 : SampleType::UInt8;
  // WIC's decoders may hold the whole frame at its own depth, and its converter a row or the
  // frame again at the target depth.
  uint64_t sourceFrame = static_cast<uint64_t>(frame.width) * frame.height * ((frame.bitsPerPixel + 7) / 8);
  uint64_t targetFrame = static_cast<uint64_t>(frame.width) * frame.height * (frame.deep ? 8 : 4);
  info.scratchBytes = static_cast<size_t>(sourceFrame + targetFrame);
}

bool Probe(const std::vector<uint8_t>& bytes, Container container, SourceInfo& info, std::string& error) {
  ComScope com;
  if (!com.usable()) {
    error = Failure(container, "initialising COM", com.status());
    return false;
  }
  Frame frame;
  if (!OpenFrame(bytes, container, frame, error)) return false;
  Describe(frame, info);
  return true;
}

// The system's decoders read a header from memory, so these formats are read whole before it
// is looked at (once their signature has been recognised).
bool ProbeWhole(SourceReader& source, Container container, SourceInfo& info, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!source.ReadSome(0, static_cast<size_t>(source.Size()), bytes)) {
    error = "cannot read the file";
    return false;
  }
  return Probe(bytes, container, info, error);
}

// The channels of the 16-bit layouts the decoders give for 16-bit PNG and TIFF (one channel:
// grey), whose rows are expanded here, exactly: Wine's format converter cannot turn them into
// 64-bit RGBA. 0 for every other layout.
unsigned OwnDeepChannels(const WICPixelFormatGUID& format) {
  if (IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat48bppRGB)) return 3;
  if (IsEqualGUID(format, GUID_WICPixelFormat16bppGray)) return 1;
  return 0;
}

// Copies the frame row by row (no second frame-sized buffer) and expands each row to RGBA.
HRESULT CopyDeepRows(IWICBitmapSource* source, unsigned width, unsigned height, unsigned channels, uint16_t* rgba) {
  std::vector<uint16_t> row(static_cast<size_t>(width) * channels);
  const UINT rowBytes = static_cast<UINT>(row.size() * sizeof(uint16_t));
  for (unsigned y = 0; y < height; ++y) {
    const WICRect line{0, static_cast<INT>(y), static_cast<INT>(width), 1};
    HRESULT result = source->CopyPixels(&line, rowBytes, rowBytes, reinterpret_cast<BYTE*>(row.data()));
    if (FAILED(result)) return result;
    uint16_t* out = rgba + static_cast<size_t>(y) * width * 4;
    for (unsigned x = 0; x < width; ++x, out += 4) {
      const uint16_t* in = &row[static_cast<size_t>(x) * channels];
      out[0] = in[0];
      out[1] = channels >= 3 ? in[1] : in[0];
      out[2] = channels >= 3 ? in[2] : in[0];
      out[3] = channels == 4 ? in[3] : 0xffff;
    }
  }
  return S_OK;
}

// The TIFF orientation tag (1 to 8, 1 when absent or unreadable), which WIC does not apply.
unsigned TiffOrientation(IWICBitmapFrameDecode* frame) {
  ComRef<IWICMetadataQueryReader> query;
  if (FAILED(frame->GetMetadataQueryReader(query.out()))) return 1;
  PROPVARIANT value;
  PropVariantInit(&value);
  unsigned orientation = 1;
  if (SUCCEEDED(query->GetMetadataByName(L"/ifd/{ushort=274}", &value)) && value.vt == VT_UI2 && value.uiVal >= 1 &&
      value.uiVal <= 8) {
    orientation = value.uiVal;
  }
  PropVariantClear(&value);
  return orientation;
}

// Rearranges stored texels into the upright image the orientation tag describes (as the
// libtiff reader does: orientations 5 to 8 swap the sides).
template <typename Value>
void Reorient(std::vector<Value>& rgba, unsigned& width, unsigned& height, unsigned orientation) {
  if (orientation == 1) return;
  const unsigned w = width, h = height;
  const bool transposed = orientation >= 5;
  const unsigned outWidth = transposed ? h : w;
  std::vector<Value> upright(rgba.size());
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      unsigned ox = x, oy = y;
      switch (orientation) {
        case 2: ox = w - 1 - x; break;
        case 3: ox = w - 1 - x; oy = h - 1 - y; break;
        case 4: oy = h - 1 - y; break;
        case 5: ox = y; oy = x; break;
        case 6: ox = h - 1 - y; oy = x; break;
        case 7: ox = h - 1 - y; oy = w - 1 - x; break;
        case 8: ox = y; oy = w - 1 - x; break;
        default: break;
      }
      std::memcpy(&upright[(static_cast<size_t>(oy) * outWidth + ox) * 4], &rgba[(static_cast<size_t>(y) * w + x) * 4],
                  4 * sizeof(Value));
    }
  }
  rgba.swap(upright);
  if (transposed) std::swap(width, height);
}

bool IsPremultiplied(const WICPixelFormatGUID& format) {
  return IsEqualGUID(format, GUID_WICPixelFormat32bppPRGBA) || IsEqualGUID(format, GUID_WICPixelFormat32bppPBGRA);
}

// Undoes premultiplied (associated) alpha with the libtiff reader's rounding, so both builds
// give the same texels; WIC's own conversion rounds differently.
void Unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 0 || alpha == 255) continue;
    for (size_t c = i; c < i + 3; ++c) {
      rgba[c] = static_cast<uint8_t>(std::min(255u, (rgba[c] * 255u + alpha / 2u) / alpha));
    }
  }
}

bool Decode(const std::vector<uint8_t>& bytes, Container container, SourceImage& image, std::string& error) {
  ComScope com;
  if (!com.usable()) {
    error = Failure(container, "initialising COM", com.status());
    return false;
  }
  Frame frame;
  if (!OpenFrame(bytes, container, frame, error)) return false;
  const uint64_t sampleCount = static_cast<uint64_t>(frame.width) * frame.height * 4;
  const uint64_t stride = static_cast<uint64_t>(frame.width) * 4 * (frame.deep ? 2 : 1);
  const uint64_t total = stride * frame.height;
  // CopyPixels takes 32-bit sizes; kMaxSourceSide keeps every frame below that, checked anyway.
  if (total > std::numeric_limits<UINT>::max()) {
    error = "the " + std::string(ContainerName(container)) + " image is too large to decode";
    return false;
  }
  const unsigned ownChannels = frame.deep ? OwnDeepChannels(frame.format) : 0;
  ComRef<IWICFormatConverter> converter;
  if (ownChannels == 0) {
    // 16-bit sources keep their 16 bits; WIC gives the samples in the machine's order.
    const WICPixelFormatGUID& target = frame.deep                  ? GUID_WICPixelFormat64bppRGBA
                                       : IsPremultiplied(frame.format) ? GUID_WICPixelFormat32bppPRGBA
                                                                       : GUID_WICPixelFormat32bppRGBA;
    HRESULT result = frame.factory->CreateFormatConverter(converter.out());
    if (SUCCEEDED(result)) {
      result = converter->Initialize(frame.frame.get(), target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result)) {
      error = Failure(container,
                      frame.deep ? "converting the pixels to 64-bit RGBA" : "converting the pixels to 32-bit RGBA",
                      result);
      return false;
    }
  }
  image = SourceImage();
  image.width = frame.width;
  image.height = frame.height;
  HRESULT result = S_OK;
  if (frame.deep) {
    image.type = SampleType::UInt16;
    image.rgba16.resize(sampleCount);
    if (ownChannels != 0) {
      result = CopyDeepRows(frame.frame.get(), frame.width, frame.height, ownChannels, image.rgba16.data());
    } else {
      result = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(total),
                                     reinterpret_cast<BYTE*>(image.rgba16.data()));
    }
  } else {
    image.type = SampleType::UInt8;
    image.rgba.resize(sampleCount);
    result = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(total), image.rgba.data());
  }
  if (FAILED(result)) {
    image = SourceImage();
    error = Failure(container, "decoding the pixels", result);
    return false;
  }
  if (!frame.deep && IsPremultiplied(frame.format)) Unpremultiply(image.rgba);
  if (container == Container::Tiff) {
    const unsigned orientation = TiffOrientation(frame.frame.get());
    if (frame.deep) {
      Reorient(image.rgba16, image.width, image.height, orientation);
    } else {
      Reorient(image.rgba, image.width, image.height, orientation);
    }
  }
  return true;
}

}  // namespace

bool ProbePng(SourceReader& source, SourceInfo& info, std::string& error) {
  return ProbeWhole(source, Container::Png, info, error);
}

bool DecodePng(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error, DecodeProgress*) {
  return Decode(bytes, Container::Png, image, error);
}

bool ProbeJpeg(SourceReader& source, SourceInfo& info, std::string& error) {
  return ProbeWhole(source, Container::Jpeg, info, error);
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  return Decode(bytes, Container::Jpeg, image, error);
}

bool ProbeTiff(SourceReader& source, SourceInfo& info, std::string& error) {
  return ProbeWhole(source, Container::Tiff, info, error);
}

bool DecodeTiff(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  return Decode(bytes, Container::Tiff, image, error);
}
