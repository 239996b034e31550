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

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include "DecoderChecks.h"
#include "JpegImageDecoder.h"
#include "PngImageDecoder.h"
#include "TiffImageDecoder.h"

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
  if (result == WINCODEC_ERR_COMPONENTNOTFOUND || result == WINCODEC_ERR_UNKNOWNIMAGEFORMAT) {
    reason += ": not a readable " + std::string(ContainerName(container)) + " image";
  } else if (result == WINCODEC_ERR_BADIMAGE || result == WINCODEC_ERR_BADHEADER ||
             result == WINCODEC_ERR_FRAMEMISSING || result == WINCODEC_ERR_BADSTREAMDATA ||
             result == WINCODEC_ERR_STREAMREAD || result == WINCODEC_ERR_STREAMNOTAVAILABLE ||
             result == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) || result == E_FAIL) {
    reason += ": the file is corrupt or truncated";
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

bool Decode(const std::vector<uint8_t>& bytes, Container container, SourceImage& image, std::string& error) {
  ComScope com;
  if (!com.usable()) {
    error = Failure(container, "initialising COM", com.status());
    return false;
  }
  Frame frame;
  if (!OpenFrame(bytes, container, frame, error)) return false;
  // 16-bit sources keep their 16 bits; WIC gives the samples in the machine's order.
  const WICPixelFormatGUID& target = frame.deep ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppRGBA;
  ComRef<IWICFormatConverter> converter;
  HRESULT result = frame.factory->CreateFormatConverter(converter.out());
  if (SUCCEEDED(result)) {
    result = converter->Initialize(frame.frame.get(), target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
  }
  if (FAILED(result)) {
    error = Failure(container, frame.deep ? "converting the pixels to 64-bit RGBA" : "converting the pixels to 32-bit RGBA",
                    result);
    return false;
  }
  const uint64_t sampleCount = static_cast<uint64_t>(frame.width) * frame.height * 4;
  const uint64_t stride = static_cast<uint64_t>(frame.width) * 4 * (frame.deep ? 2 : 1);
  const uint64_t total = stride * frame.height;
  // CopyPixels takes 32-bit sizes; kMaxSourceSide keeps every frame below that, checked anyway.
  if (total > std::numeric_limits<UINT>::max()) {
    error = "the " + std::string(ContainerName(container)) + " image is too large to decode";
    return false;
  }
  image = SourceImage();
  image.width = frame.width;
  image.height = frame.height;
  BYTE* pixels = nullptr;
  if (frame.deep) {
    image.type = SampleType::UInt16;
    image.rgba16.resize(sampleCount);
    pixels = reinterpret_cast<BYTE*>(image.rgba16.data());
  } else {
    image.type = SampleType::UInt8;
    image.rgba.resize(sampleCount);
    pixels = image.rgba.data();
  }
  result = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(total), pixels);
  if (FAILED(result)) {
    image = SourceImage();
    error = Failure(container, "decoding the pixels", result);
    return false;
  }
  return true;
}

}  // namespace

bool ProbePng(const std::vector<uint8_t>& bytes, SourceInfo& info, std::string& error) {
  return Probe(bytes, Container::Png, info, error);
}

bool DecodePng(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  return Decode(bytes, Container::Png, image, error);
}

bool ProbeJpeg(const std::vector<uint8_t>& bytes, SourceInfo& info, std::string& error) {
  return Probe(bytes, Container::Jpeg, info, error);
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  return Decode(bytes, Container::Jpeg, image, error);
}

bool ProbeTiff(const std::vector<uint8_t>& bytes, SourceInfo& info, std::string& error) {
  return Probe(bytes, Container::Tiff, info, error);
}

bool DecodeTiff(const std::vector<uint8_t>& bytes, SourceImage& image, std::string& error) {
  return Decode(bytes, Container::Tiff, image, error);
}
