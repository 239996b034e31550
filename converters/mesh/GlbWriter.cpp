#include "GlbWriter.h"

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <charconv>
#include <tuple>

#include "MeshQuantization.h"
#include "ModelHierarchy.h"
#include "base/AsciiCase.h"

using nlohmann::json;

namespace {

constexpr int kFloat = 5126, kUnsignedInt = 5125, kUnsignedShort = 5123, kShort = 5122, kByte = 5120,
              kUnsignedByte = 5121;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// The texture converter's source extensions: their images exist as .dds after a run over the tree.
constexpr std::string_view kTextureSources[] = {"tif", "tiff", "png", "tga", "jpg", "jpeg", "bmp", "psd", "hdr", "exr"};

std::string ExtensionOf(const std::string& uri) {
  const size_t slash = uri.find_last_of('/');
  const size_t dot = uri.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return ToLower(uri.substr(dot + 1));
}

// A relative reference as a URI: bytes outside the unreserved set (and "/") percent-encoded.
std::string UriOf(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// A number as the shortest decimal that reads back as the same single-precision value: the
// JSON holds what the model holds, without the digits a double would add.
json Number(float value) {
  if (!std::isfinite(value)) return 0;
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  double shortest = 0.0;
  std::from_chars(text, written.ptr, shortest);
  if (shortest == std::floor(shortest) && std::fabs(shortest) < 1e15) return static_cast<int64_t>(shortest);
  return shortest;
}

template <size_t N>
json Numbers(const std::array<float, N>& values) {
  json list = json::array();
  for (float value : values) list.push_back(Number(value));
  return list;
}

struct Stream {
  std::vector<uint8_t> bytes;
  size_t stride = 0;  // bytes per element, a multiple of 4
  int componentType = kFloat;
  bool normalized = false;
  const char* type = "VEC3";
  json min, max;  // for positions only
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The bytes of one buffer view: every stream of one kind and stride (or every index list of one
// width) one after the other, so a compressed view is one meshopt stream over all of them.
struct Pool {
  std::vector<uint8_t> bytes;
  size_t stride = 0;  // 0: not an attribute or index view (an image)
  int target = 0;
  const char* mode = nullptr;  // the meshopt mode, null: stored as it is
  size_t count = 0;
};

// Rotation matrix of a unit quaternion, column-major 3x3.
std::array<double, 9> RotationMatrix(double x, double y, double z, double w) {
  return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
          2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
          2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
}

// True when translation * rotation * scale gives the node's matrix (no shear).
bool TrsMatches(const MeshNode& node, const std::array<double, 4>& q) {
  const std::array<double, 9> r = RotationMatrix(q[0], q[1], q[2], q[3]);
  double largest = 1.0, error = 0.0;
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      const double composed = r[size_t(column * 3 + row)] * node.scale[size_t(column)];
      const double actual = node.matrix[size_t(column * 4 + row)];
      largest = std::max(largest, std::fabs(actual));
      error = std::max(error, std::fabs(composed - actual));
    }
  }
  for (int row = 0; row < 3; ++row) error = std::max(error, std::fabs(node.translation[size_t(row)] - double(node.matrix[size_t(12 + row)])) / std::max(1.0, std::fabs(double(node.matrix[size_t(12 + row)]))));
  const bool affine = node.matrix[3] == 0.0f && node.matrix[7] == 0.0f && node.matrix[11] == 0.0f && node.matrix[15] == 1.0f;
  return affine && error <= 1e-5 * largest;
}

class GlbBuilder {
 public:
  GlbBuilder(const MeshModel& model, const PrimitiveLods& lods, const GlbOptions& options, std::vector<std::string>& warnings)
      : model(model), lods(lods), options(options), warnings(warnings) {}

  std::vector<uint8_t> Build();

 private:
  size_t PoolFor(const std::string& kind, size_t stride, int target, const char* mode);
  void WriteViews();
  size_t AddAccessor(const char* kind, const Stream& stream, size_t count);
  size_t AddIndices(const std::vector<uint32_t>& indices, size_t vertexCount);
  json Attributes(const MeshPrimitive& primitive);
  static Stream JointStream(const std::vector<uint16_t>& joints);
  static Stream WeightStream(const std::vector<float>& weights);
  json Targets(const MeshPrimitive& primitive);
  size_t AddData(const char* kind, const std::vector<float>& values, size_t components, const char* type, bool bounds);
  void WriteSkins();
  void WriteAnimations();
  Stream PositionStream(const MeshPrimitive& primitive) const;
  static Stream FloatStream(const std::vector<float>& values, size_t components, const char* type);
  static Stream NormalisedStream(const std::vector<float>& values, size_t components, const char* type, bool isSigned);
  Stream TexcoordStream(const std::vector<float>& values, const UvGrid& grid) const;
  int Material(uint32_t material, const MeshPrimitive& primitive);
  json TextureInfo(const MeshTextureSlot& slot, const MeshPrimitive& primitive, const UvGrid* grids);
  int Texture(int image, MeshTextureSlot::Wrap u, MeshTextureSlot::Wrap v);
  int Sampler(MeshTextureSlot::Wrap u, MeshTextureSlot::Wrap v);
  json TextureSource(int image);
  void Use(const char* extension, bool required);
  void WriteTransform(json& node, const MeshNode& source);
  json DequantizingNode(size_t mesh) const;
  void WriteMeshes();
  void WriteNodes();

  const MeshModel& model;
  const PrimitiveLods& lods;
  const GlbOptions& options;
  std::vector<std::string>& warnings;

  json document = json::object();
  std::vector<uint8_t> bin;
  std::vector<Pool> pools;
  std::map<std::string, size_t> poolOf;  // kind and stride -> pool
  std::vector<std::string> used, required;
  // (material, has uv0, has uv1) -> glTF material
  std::map<std::tuple<uint32_t, bool, bool>, int> materials;
  std::map<std::pair<int, int>, int> textures;  // model image and sampler -> texture
  std::map<std::pair<MeshTextureSlot::Wrap, MeshTextureSlot::Wrap>, int> samplers;
  std::map<int, json> textureSources;  // model image -> what its textures refer to
  size_t levels = 0;
  json nodes = json::array();
  std::vector<json> lodNodes;  // per mesh: the ids of its levels' nodes, made on first use
  std::vector<size_t> meshNodeOf;  // per model node: the node that draws its mesh
};

void GlbBuilder::Use(const char* extension, bool isRequired) {
  if (std::find(used.begin(), used.end(), extension) == used.end()) used.push_back(extension);
  if (isRequired && std::find(required.begin(), required.end(), extension) == required.end()) required.push_back(extension);
}

size_t GlbBuilder::PoolFor(const std::string& kind, size_t stride, int target, const char* mode) {
  const std::string key = kind + "/" + std::to_string(stride);
  auto [found, added] = poolOf.emplace(key, pools.size());
  if (added) {
    Pool pool;
    pool.stride = stride;
    pool.target = target;
    pool.mode = mode;
    pools.push_back(std::move(pool));
  }
  return found->second;
}

void GlbBuilder::WriteViews() {
  bin.clear();
  size_t fallbackBytes = 0;
  auto append = [&](const uint8_t* data, size_t size) {
    bin.resize((bin.size() + 3) & ~size_t(3), 0);
    const size_t offset = bin.size();
    bin.insert(bin.end(), data, data + size);
    return offset;
  };
  json views = json::array();
  for (const Pool& pool : pools) {
    json view = {{"buffer", 0}, {"byteLength", pool.bytes.size()}};
    if (pool.target == kArrayBuffer) view["byteStride"] = pool.stride;
    if (pool.target != 0) view["target"] = pool.target;
    if (options.compress && pool.mode != nullptr) {
      std::vector<uint8_t> encoded;
      if (pool.target == kElementArrayBuffer) {
        std::vector<uint32_t> indices(pool.count);
        for (size_t i = 0; i < pool.count; ++i) {
          if (pool.stride == 2) {
            uint16_t index;
            std::memcpy(&index, pool.bytes.data() + i * 2, 2);
            indices[i] = index;
          } else {
            std::memcpy(&indices[i], pool.bytes.data() + i * 4, 4);
          }
        }
        const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
        encoded.resize(meshopt_encodeIndexBufferBound(pool.count, size_t(largest) + 1));
        encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), pool.count));
      } else {
        encoded.resize(meshopt_encodeVertexBufferBound(pool.count, pool.stride));
        encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), pool.bytes.data(), pool.count, pool.stride));
      }
      const size_t offset = append(encoded.data(), encoded.size());
      fallbackBytes = (fallbackBytes + 3) & ~size_t(3);
      view["buffer"] = 1;
      if (fallbackBytes != 0) view["byteOffset"] = fallbackBytes;
      fallbackBytes += pool.bytes.size();
      json extension = {{"buffer", 0}, {"byteLength", encoded.size()}, {"byteStride", pool.stride},
                        {"mode", pool.mode}, {"count", pool.count}};
      if (offset != 0) extension["byteOffset"] = offset;
      view["extensions"]["EXT_meshopt_compression"] = std::move(extension);
    } else {
      const size_t offset = append(pool.bytes.data(), pool.bytes.size());
      if (offset != 0) view["byteOffset"] = offset;
    }
    views.push_back(std::move(view));
  }
  if (!views.empty()) document["bufferViews"] = std::move(views);
  bin.resize((bin.size() + 3) & ~size_t(3), 0);
  document["buffers"] = json::array({{{"byteLength", bin.size()}}});
  if (options.compress) {
    document["buffers"].push_back({{"byteLength", fallbackBytes}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});
  }
}

size_t GlbBuilder::AddAccessor(const char* kind, const Stream& stream, size_t count) {
  const size_t view = PoolFor(kind, stream.stride, kArrayBuffer, "ATTRIBUTES");
  Pool& pool = pools[view];
  json accessor = {{"bufferView", view}, {"componentType", stream.componentType}, {"count", count}, {"type", stream.type}};
  if (!pool.bytes.empty()) accessor["byteOffset"] = pool.bytes.size();
  pool.bytes.insert(pool.bytes.end(), stream.bytes.begin(), stream.bytes.end());
  pool.count += count;
  if (stream.normalized) accessor["normalized"] = true;
  if (!stream.min.is_null()) {
    accessor["min"] = stream.min;
    accessor["max"] = stream.max;
  }
  json& accessors = document["accessors"];
  accessors.push_back(std::move(accessor));
  return accessors.size() - 1;
}

size_t GlbBuilder::AddIndices(const std::vector<uint32_t>& indices, size_t vertexCount) {
  const bool small = vertexCount <= 65535;
  const size_t size = small ? 2 : 4;
  const size_t view = PoolFor("indices", size, kElementArrayBuffer, "TRIANGLES");
  Pool& pool = pools[view];
  json accessor = {{"bufferView", view}, {"componentType", small ? kUnsignedShort : kUnsignedInt},
                   {"count", indices.size()}, {"type", "SCALAR"}};
  const size_t offset = pool.bytes.size();
  if (offset != 0) accessor["byteOffset"] = offset;
  pool.bytes.resize(offset + indices.size() * size);
  for (size_t i = 0; i < indices.size(); ++i) {
    if (small) Put(pool.bytes, offset + i * 2, static_cast<uint16_t>(indices[i]));
    else Put(pool.bytes, offset + i * 4, indices[i]);
  }
  pool.count += indices.size();
  json& accessors = document["accessors"];
  accessors.push_back(std::move(accessor));
  return accessors.size() - 1;
}

Stream GlbBuilder::PositionStream(const MeshPrimitive& primitive) const {
  const size_t count = primitive.VertexCount();
  Stream stream;
  stream.type = "VEC3";
  if (options.quantize) {
    stream.componentType = kUnsignedShort;
    stream.stride = 8;
    stream.bytes.assign(count * 8, 0);
    std::array<uint16_t, 3> low = {65535, 65535, 65535}, high = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
      for (size_t axis = 0; axis < 3; ++axis) {
        const uint16_t value = QuantizePosition(primitive.positions[i * 3 + axis], int(axis), options.grid);
        Put(stream.bytes, i * 8 + axis * 2, value);
        low[axis] = std::min(low[axis], value);
        high[axis] = std::max(high[axis], value);
      }
    }
    stream.min = low;
    stream.max = high;
    return stream;
  }
  stream = FloatStream(primitive.positions, 3, "VEC3");
  std::array<float, 3> low, high;
  low.fill(std::numeric_limits<float>::max());
  high.fill(std::numeric_limits<float>::lowest());
  for (size_t i = 0; i < primitive.positions.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], primitive.positions[i]);
    high[i % 3] = std::max(high[i % 3], primitive.positions[i]);
  }
  stream.min = Numbers(low);
  stream.max = Numbers(high);
  return stream;
}

Stream GlbBuilder::FloatStream(const std::vector<float>& values, size_t components, const char* type) {
  Stream stream;
  stream.type = type;
  stream.stride = components * sizeof(float);
  stream.bytes.resize(values.size() * sizeof(float));
  if (!values.empty()) std::memcpy(stream.bytes.data(), values.data(), stream.bytes.size());
  return stream;
}

Stream GlbBuilder::NormalisedStream(const std::vector<float>& values, size_t components, const char* type, bool isSigned) {
  Stream stream;
  stream.type = type;
  stream.componentType = isSigned ? kByte : kUnsignedByte;
  stream.normalized = true;
  stream.stride = (components + 3) & ~size_t(3);
  const size_t count = values.size() / components;
  stream.bytes.assign(count * stream.stride, 0);
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < components; ++c) {
      const float v = values[i * components + c];
      const uint8_t byte = isSigned ? static_cast<uint8_t>(QuantizeSignedByte(v)) : QuantizeUnsignedByte(v);
      stream.bytes[i * stream.stride + c] = byte;
    }
  }
  return stream;
}

// 16-bit unsigned normalised UVs, over the material's range where it leaves [0, 1] (the
// material's texture transforms map them back).
Stream GlbBuilder::TexcoordStream(const std::vector<float>& values, const UvGrid& uvGrid) const {
  if (!options.quantize || values.empty()) return FloatStream(values, 2, "VEC2");
  Stream stream;
  stream.type = "VEC2";
  stream.componentType = kUnsignedShort;
  stream.normalized = true;
  stream.stride = 4;
  stream.bytes.assign(values.size() * 2, 0);
  for (size_t i = 0; i < values.size(); ++i) Put(stream.bytes, i * 2, QuantizeUv(values[i], int(i % 2), uvGrid));
  return stream;
}

json GlbBuilder::Attributes(const MeshPrimitive& primitive) {
  const size_t count = primitive.VertexCount();
  json attributes = json::object();
  attributes["POSITION"] = AddAccessor("POSITION", PositionStream(primitive), count);
  const bool q = options.quantize;
  if (!primitive.normals.empty()) {
    attributes["NORMAL"] = AddAccessor("NORMAL", q ? NormalisedStream(primitive.normals, 3, "VEC3", true)
                                                   : FloatStream(primitive.normals, 3, "VEC3"), count);
  }
  if (!primitive.tangents.empty()) {
    attributes["TANGENT"] = AddAccessor("TANGENT", q ? NormalisedStream(primitive.tangents, 4, "VEC4", true)
                                                     : FloatStream(primitive.tangents, 4, "VEC4"), count);
  }
  const std::array<UvGrid, 2> none;
  const std::array<UvGrid, 2>& grids = q && primitive.material < options.uvGrids.size() ? options.uvGrids[primitive.material] : none;
  if (!primitive.uv0.empty()) attributes["TEXCOORD_0"] = AddAccessor("TEXCOORD_0", TexcoordStream(primitive.uv0, grids[0]), count);
  if (!primitive.uv1.empty()) attributes["TEXCOORD_1"] = AddAccessor("TEXCOORD_1", TexcoordStream(primitive.uv1, grids[1]), count);
  if (!primitive.colors.empty()) {
    attributes["COLOR_0"] = AddAccessor("COLOR_0", q ? NormalisedStream(primitive.colors, 4, "VEC4", false)
                                                     : FloatStream(primitive.colors, 4, "VEC4"), count);
  }
  if (!primitive.joints.empty()) {
    const Stream weights = q ? WeightStream(primitive.weights) : FloatStream(primitive.weights, 4, "VEC4");
    // A joint whose weight is (or rounds to) nothing is joint 0, as glTF recommends.
    std::vector<uint16_t> joints = primitive.joints;
    for (size_t i = 0; i < joints.size(); ++i) {
      if (q ? weights.bytes[i] == 0 : primitive.weights[i] == 0.0f) joints[i] = 0;
    }
    attributes["JOINTS_0"] = AddAccessor("JOINTS_0", JointStream(joints), count);
    attributes["WEIGHTS_0"] = AddAccessor("WEIGHTS_0", weights, count);
  }
  return attributes;
}

// Joints as bytes where the skin has few enough, else as 16-bit numbers.
Stream GlbBuilder::JointStream(const std::vector<uint16_t>& joints) {
  Stream stream;
  stream.type = "VEC4";
  const bool small = std::all_of(joints.begin(), joints.end(), [](uint16_t joint) { return joint < 256; });
  stream.componentType = small ? kUnsignedByte : kUnsignedShort;
  stream.stride = small ? 4 : 8;
  stream.bytes.assign(joints.size() / 4 * stream.stride, 0);
  for (size_t i = 0; i < joints.size(); ++i) {
    if (small) stream.bytes[i] = uint8_t(joints[i]);
    else Put(stream.bytes, i * 2, joints[i]);
  }
  return stream;
}

// Weights as normalised bytes whose sum is exactly 255, as glTF asks of quantized weights: the
// rounding's remainder goes to the strongest.
Stream GlbBuilder::WeightStream(const std::vector<float>& weights) {
  Stream stream = NormalisedStream(weights, 4, "VEC4", false);
  for (size_t v = 0; v + 3 < stream.bytes.size(); v += 4) {
    int sum = 0;
    size_t strongest = v;
    for (size_t k = v; k < v + 4; ++k) {
      sum += stream.bytes[k];
      if (stream.bytes[k] > stream.bytes[strongest]) strongest = k;
    }
    stream.bytes[strongest] = uint8_t(std::clamp(int(stream.bytes[strongest]) + 255 - sum, 0, 255));
  }
  return stream;
}

// The primitive's morph targets: deltas as floats, positions in the quantized grid's units
// where the base positions are quantized (the dequantizing transform scales both).
json GlbBuilder::Targets(const MeshPrimitive& primitive) {
  json targets = json::array();
  const size_t count = primitive.VertexCount();
  const double step = options.quantize ? options.grid.step : 1.0;
  for (const MeshMorphTarget& target : primitive.targets) {
    json entry = json::object();
    std::vector<float> positions = target.positions;
    for (float& value : positions) value = float(value / step);
    // Quantized, a delta is a whole number of grid steps in 16 bits where every one fits (half
    // the model's extent each way), as the base positions are on that grid; else a float.
    const bool whole = options.quantize && std::all_of(positions.begin(), positions.end(), [](float value) {
      return std::fabs(std::round(value)) <= 32767.0f;
    });
    Stream stream;
    if (whole) {
      stream.type = "VEC3";
      stream.componentType = kShort;
      stream.stride = 8;
      stream.bytes.assign(count * 8, 0);
      std::array<int16_t, 3> low = {32767, 32767, 32767}, high = {-32767, -32767, -32767};
      for (size_t i = 0; i < positions.size(); ++i) {
        const int16_t value = static_cast<int16_t>(std::lround(positions[i]));
        Put(stream.bytes, (i / 3) * 8 + (i % 3) * 2, value);
        low[i % 3] = std::min(low[i % 3], value);
        high[i % 3] = std::max(high[i % 3], value);
      }
      stream.min = low;
      stream.max = high;
    } else {
      stream = FloatStream(positions, 3, "VEC3");
      std::array<float, 3> low, high;
      low.fill(std::numeric_limits<float>::max());
      high.fill(std::numeric_limits<float>::lowest());
      for (size_t i = 0; i < positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], positions[i]);
        high[i % 3] = std::max(high[i % 3], positions[i]);
      }
      stream.min = Numbers(low);
      stream.max = Numbers(high);
    }
    entry["POSITION"] = AddAccessor(whole ? "target POSITION short" : "target POSITION", stream, count);
    if (!target.normals.empty() && !primitive.normals.empty()) {
      entry["NORMAL"] = AddAccessor("target NORMAL", FloatStream(target.normals, 3, "VEC3"), count);
    }
    if (!target.tangents.empty() && !primitive.tangents.empty()) {
      entry["TANGENT"] = AddAccessor("target TANGENT", FloatStream(target.tangents, 3, "VEC3"), count);
    }
    targets.push_back(std::move(entry));
  }
  return targets;
}

// A sampler is written only where it is not glTF's default (repeat on both axes), once for
// every pair of wrap modes.
int GlbBuilder::Sampler(MeshTextureSlot::Wrap u, MeshTextureSlot::Wrap v) {
  if (u == MeshTextureSlot::Wrap::Repeat && v == MeshTextureSlot::Wrap::Repeat) return -1;
  auto found = samplers.find({u, v});
  if (found != samplers.end()) return found->second;
  static constexpr int kWrap[] = {10497, 33071, 33648};  // REPEAT, CLAMP_TO_EDGE, MIRRORED_REPEAT
  json sampler = json::object();
  if (u != MeshTextureSlot::Wrap::Repeat) sampler["wrapS"] = kWrap[size_t(u)];
  if (v != MeshTextureSlot::Wrap::Repeat) sampler["wrapT"] = kWrap[size_t(v)];
  json& list = document["samplers"];
  list.push_back(std::move(sampler));
  return samplers[{u, v}] = int(list.size() - 1);
}

int GlbBuilder::Texture(int image, MeshTextureSlot::Wrap u, MeshTextureSlot::Wrap v) {
  const int sampler = Sampler(u, v);
  auto found = textures.find({image, sampler});
  if (found != textures.end()) return found->second;
  // The image's entries are written once, whatever samplers its textures have.
  auto [source, added] = textureSources.emplace(image, json());
  if (added) source->second = TextureSource(image);
  if (source->second.is_null()) return textures[{image, sampler}] = -1;
  json texture = source->second;
  if (sampler >= 0) texture["sampler"] = sampler;
  json& list = document["textures"];
  list.push_back(std::move(texture));
  return textures[{image, sampler}] = static_cast<int>(list.size() - 1);
}

// The images of a texture of model image `image` and the texture's reference to them; null
// where the image is left out.
json GlbBuilder::TextureSource(int image) {
  const MeshImage& source = model.images[static_cast<size_t>(image)];
  json& images = document["images"];
  json texture = json::object();
  if (!source.embedded.empty()) {
    const size_t view = PoolFor("image " + std::to_string(image), 0, 0, nullptr);
    pools[view].bytes = source.embedded;
    images.push_back({{"bufferView", view}, {"mimeType", source.mimeType}});
    texture["source"] = images.size() - 1;
    return texture;
  }
  const std::string extension = ExtensionOf(source.uri);
  const std::string dds = extension == "dds" ? source.uri : TextureOutputName(source.uri);
  if (dds.empty()) {
    warnings.push_back("the image " + source.uri + " is neither converted to DDS nor PNG or JPEG; it is left out");
    return nullptr;
  }
  // No mimeType: core glTF lists only PNG and JPEG there, and a uri's extension names the kind.
  images.push_back({{"uri", UriOf(dds)}});
  texture["extensions"]["MSFT_texture_dds"] = {{"source", images.size() - 1}};
  const bool coreFallback = extension == "png" || extension == "jpg" || extension == "jpeg";
  if (coreFallback) {
    images.push_back({{"uri", UriOf(source.uri)}});
    texture["source"] = images.size() - 1;
  }
  Use("MSFT_texture_dds", !coreFallback);
  return texture;
}

json GlbBuilder::TextureInfo(const MeshTextureSlot& slot, const MeshPrimitive& primitive, const UvGrid* grids) {
  if (slot.image < 0) return nullptr;
  const bool hasSet = slot.uvSet == 0 ? !primitive.uv0.empty() : !primitive.uv1.empty();
  if (!hasSet) return nullptr;
  const int texture = Texture(slot.image, slot.wrapU, slot.wrapV);
  if (texture < 0) return nullptr;
  json info = {{"index", texture}};
  if (slot.uvSet != 0) info["texCoord"] = slot.uvSet;
  const UvGrid& grid = grids[slot.uvSet != 0 ? 1 : 0];
  if (grid.transformed) {
    info["extensions"]["KHR_texture_transform"] = {{"offset", {Number(grid.offset[0]), Number(grid.offset[1])}},
                                                   {"scale", {Number(grid.scale[0]), Number(grid.scale[1])}}};
    Use("KHR_texture_transform", true);
  }
  return info;
}

// A material per source material and set of UV streams: a texture is referenced only where the
// primitive has the coordinates it samples. Values that are glTF's defaults are left out.
int GlbBuilder::Material(uint32_t index, const MeshPrimitive& primitive) {
  const auto key = std::make_tuple(index, !primitive.uv0.empty(), !primitive.uv1.empty());
  auto found = materials.find(key);
  if (found != materials.end()) return found->second;
  const UvGrid none[2];
  const UvGrid* grids = options.quantize && index < options.uvGrids.size() ? options.uvGrids[index].data() : none;
  const MeshMaterial& source = model.materials[index];
  json material = json::object();
  if (!source.name.empty()) material["name"] = source.name;
  json pbr = json::object();
  if (source.baseColor != std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}) pbr["baseColorFactor"] = Numbers(source.baseColor);
  if (source.metallic != 1.0f) pbr["metallicFactor"] = Number(source.metallic);
  if (source.roughness != 1.0f) pbr["roughnessFactor"] = Number(source.roughness);
  if (json info = TextureInfo(source.baseColorTexture, primitive, grids); !info.is_null()) pbr["baseColorTexture"] = info;
  if (json info = TextureInfo(source.metallicRoughnessTexture, primitive, grids); !info.is_null()) pbr["metallicRoughnessTexture"] = info;
  if (!pbr.empty()) material["pbrMetallicRoughness"] = std::move(pbr);
  if (json info = TextureInfo(source.normalTexture, primitive, grids); !info.is_null()) material["normalTexture"] = info;
  if (json info = TextureInfo(source.occlusionTexture, primitive, grids); !info.is_null()) material["occlusionTexture"] = info;
  if (json info = TextureInfo(source.emissiveTexture, primitive, grids); !info.is_null()) material["emissiveTexture"] = info;
  if (source.emissive != std::array<float, 3>{0.0f, 0.0f, 0.0f}) material["emissiveFactor"] = Numbers(source.emissive);
  if (source.blend) material["alphaMode"] = "BLEND";
  if (source.doubleSided) material["doubleSided"] = true;
  if (source.unlit) {
    material["extensions"]["KHR_materials_unlit"] = json::object();
    Use("KHR_materials_unlit", false);
  }
  json& list = document["materials"];
  list.push_back(std::move(material));
  return materials[key] = static_cast<int>(list.size() - 1);
}

void GlbBuilder::WriteTransform(json& node, const MeshNode& source) {
  if (IsIdentity(source)) return;
  std::array<double, 4> q = {source.rotation[0], source.rotation[1], source.rotation[2], source.rotation[3]};
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(length > 1e-12) || !std::isfinite(length)) q = {0.0, 0.0, 0.0, 1.0};
  else for (double& c : q) c /= length;
  const bool trs = TrsMatches(source, q);
  if (!trs) {
    // glTF's node matrices must decompose into translation, rotation and scale.
    warnings.push_back("the transform of node '" + source.name + "' has a shear, which glTF cannot hold; it is written without it");
  }
  if (source.translation != std::array<float, 3>{0.0f, 0.0f, 0.0f}) node["translation"] = Numbers(source.translation);
  if (q != std::array<double, 4>{0.0, 0.0, 0.0, 1.0}) {
    node["rotation"] = Numbers(std::array<float, 4>{float(q[0]), float(q[1]), float(q[2]), float(q[3])});
  }
  if (source.scale != std::array<float, 3>{1.0f, 1.0f, 1.0f}) node["scale"] = Numbers(source.scale);
}

// A node drawing `mesh` (a glTF mesh index) through the positions' dequantizing transform.
json GlbBuilder::DequantizingNode(size_t mesh) const {
  json node = {{"mesh", mesh}};
  if (options.quantize) {
    const QuantizationGrid& grid = options.grid;
    node["translation"] = {Number(float(grid.origin[0])), Number(float(grid.origin[1])), Number(float(grid.origin[2]))};
    node["scale"] = {Number(float(grid.step)), Number(float(grid.step)), Number(float(grid.step))};
  }
  return node;
}

void GlbBuilder::WriteMeshes() {
  json meshes = json::array();
  std::vector<json> levelMeshes;
  std::vector<json> attributesOf(model.primitives.size());
  std::vector<int> materialOf(model.primitives.size(), -1);
  std::vector<std::vector<size_t>> indicesOf(model.primitives.size());
  std::vector<json> targetsOf(model.primitives.size());
  for (const MeshGroup& group : model.meshes) {
    json mesh = {{"primitives", json::array()}};
    if (!group.name.empty()) mesh["name"] = group.name;
    std::vector<json> levelPrimitives(levels, json::array());
    for (uint32_t p : group.primitives) {
      const MeshPrimitive& primitive = model.primitives[p];
      // A primitive two meshes draw is stored once.
      if (attributesOf[p].is_null()) {
        attributesOf[p] = Attributes(primitive);
        if (!primitive.targets.empty()) targetsOf[p] = Targets(primitive);
        materialOf[p] = Material(primitive.material, primitive);
        for (size_t level = 0; level <= levels; ++level) {
          const std::vector<uint32_t>& indices = level == 0 ? primitive.indices : lods[p][level - 1];
          indicesOf[p].push_back(AddIndices(indices, primitive.VertexCount()));
        }
      }
      for (size_t level = 0; level <= levels; ++level) {
        json entry = {{"attributes", attributesOf[p]}, {"indices", indicesOf[p][level]}, {"material", materialOf[p]}};
        if (!targetsOf[p].is_null()) entry["targets"] = targetsOf[p];
        (level == 0 ? mesh["primitives"] : levelPrimitives[level - 1]).push_back(std::move(entry));
      }
    }
    meshes.push_back(std::move(mesh));
    for (json& primitives : levelPrimitives) levelMeshes.push_back({{"primitives", std::move(primitives)}});
  }
  for (json& mesh : levelMeshes) meshes.push_back(std::move(mesh));
  document["meshes"] = std::move(meshes);
}

void GlbBuilder::WriteNodes() {
  const size_t meshCount = model.meshes.size();
  lodNodes.assign(meshCount, nullptr);
  for (const MeshNode& source : model.nodes) {
    json node = json::object();
    if (!source.name.empty()) node["name"] = source.name;
    WriteTransform(node, source);
    if (!source.children.empty()) node["children"] = source.children;
    nodes.push_back(std::move(node));
  }
  meshNodeOf.resize(model.nodes.size());
  for (size_t n = 0; n < model.nodes.size(); ++n) meshNodeOf[n] = n;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const MeshNode& source = model.nodes[n];
    if (source.mesh < 0) continue;
    const size_t mesh = size_t(source.mesh);
    // The dequantizing transform and the levels' replacement need a node that holds nothing
    // else; a leaf without a transform of its own is one.
    // A skinned mesh ignores its node's transform (the joints place it; the inverse bind
    // matrices hold the dequantization): it stays on its node.
    const bool skinned = source.skin >= 0;
    const bool ownNode = !skinned && (options.quantize || levels != 0) && !(source.children.empty() && IsIdentity(source));
    json meshNode = !skinned && (options.quantize || levels != 0) ? DequantizingNode(mesh) : json{{"mesh", mesh}};
    if (skinned) meshNode["skin"] = source.skin;
    if (levels != 0) {
      if (lodNodes[mesh].is_null()) {
        lodNodes[mesh] = json::array();
        for (size_t level = 1; level <= levels; ++level) {
          lodNodes[mesh].push_back(nodes.size());
          json lodNode = skinned ? json{{"mesh", meshCount + mesh * levels + level - 1}, {"skin", source.skin}}
                                 : DequantizingNode(meshCount + mesh * levels + level - 1);
          nodes.push_back(std::move(lodNode));
        }
      }
      meshNode["extensions"]["MSFT_lod"] = {{"ids", lodNodes[mesh]}};
      Use("MSFT_lod", false);
    }
    // The morph weights belong to the node that draws the mesh.
    if (!source.weights.empty()) {
      meshNode["weights"] = json::array();
      for (float weight : source.weights) meshNode["weights"].push_back(Number(weight));
    }
    if (ownNode) {
      nodes[n]["children"].push_back(nodes.size());
      meshNodeOf[n] = nodes.size();
      nodes.push_back(std::move(meshNode));
    } else {
      for (auto& [key, value] : meshNode.items()) nodes[n][key] = value;
    }
  }
  document["nodes"] = std::move(nodes);
}

// Floats that are not vertex attributes (inverse bind matrices, key times and values): no
// byte stride, compressed as attributes of their element size.
size_t GlbBuilder::AddData(const char* kind, const std::vector<float>& values, size_t components, const char* type, bool bounds) {
  const size_t view = PoolFor(kind, components * 4, 0, "ATTRIBUTES");
  Pool& pool = pools[view];
  const size_t count = values.size() / components;
  json accessor = {{"bufferView", view}, {"componentType", kFloat}, {"count", count}, {"type", type}};
  if (!pool.bytes.empty()) accessor["byteOffset"] = pool.bytes.size();
  const size_t at = pool.bytes.size();
  pool.bytes.resize(at + values.size() * 4);
  if (!values.empty()) std::memcpy(pool.bytes.data() + at, values.data(), values.size() * 4);
  pool.count += count;
  if (bounds && !values.empty()) {
    accessor["min"] = {Number(*std::min_element(values.begin(), values.end()))};
    accessor["max"] = {Number(*std::max_element(values.begin(), values.end()))};
  }
  json& accessors = document["accessors"];
  accessors.push_back(std::move(accessor));
  return accessors.size() - 1;
}

void GlbBuilder::WriteSkins() {
  if (model.skins.empty()) return;
  json skins = json::array();
  for (const MeshSkin& skin : model.skins) {
    std::vector<float> matrices = skin.inverseBindMatrices;
    if (options.quantize) {
      // inverse bind matrix * dequantization: translation by the grid's origin, then its step.
      const QuantizationGrid& grid = options.grid;
      for (size_t j = 0; j + 15 < matrices.size(); j += 16) {
        float* m = &matrices[j];
        for (int row = 0; row < 4; ++row) {
          m[12 + row] += float(m[row] * grid.origin[0] + m[4 + row] * grid.origin[1] + m[8 + row] * grid.origin[2]);
          for (int column = 0; column < 3; ++column) m[column * 4 + row] = float(m[column * 4 + row] * grid.step);
        }
      }
    }
    skins.push_back({{"joints", skin.joints}, {"inverseBindMatrices", AddData("inverse bind matrices", matrices, 16, "MAT4", false)}});
  }
  document["skins"] = std::move(skins);
}

void GlbBuilder::WriteAnimations() {
  if (model.animations.empty()) return;
  static constexpr const char* kPaths[] = {"translation", "rotation", "scale", "weights"};
  json animations = json::array();
  for (const MeshAnimation& source : model.animations) {
    json animation = {{"channels", json::array()}, {"samplers", json::array()}};
    if (!source.name.empty()) animation["name"] = source.name;
    for (const MeshChannel& channel : source.channels) {
      const bool weights = channel.path == MeshChannel::Path::Weights;
      const size_t components = weights ? 1 : channel.path == MeshChannel::Path::Rotation ? 4 : 3;
      json sampler = {{"input", AddData("key times", channel.times, 1, "SCALAR", true)},
                      {"output", AddData(weights ? "key weights" : "key values", channel.values, components,
                                         components == 1 ? "SCALAR" : components == 3 ? "VEC3" : "VEC4", false)}};
      if (channel.step) sampler["interpolation"] = "STEP";
      const size_t node = weights ? meshNodeOf[channel.node] : channel.node;
      animation["channels"].push_back({{"sampler", animation["samplers"].size()},
                                       {"target", {{"node", node}, {"path", kPaths[size_t(channel.path)]}}}});
      animation["samplers"].push_back(std::move(sampler));
    }
    animations.push_back(std::move(animation));
  }
  document["animations"] = std::move(animations);
}

std::vector<uint8_t> GlbBuilder::Build() {
  document["asset"] = {{"version", "2.0"}, {"generator", "rc mesh converter"}};
  if (options.quantize) Use("KHR_mesh_quantization", true);
  if (options.compress) Use("EXT_meshopt_compression", true);
  levels = lods.empty() ? 0 : lods.front().size();
  WriteMeshes();
  WriteNodes();
  WriteSkins();
  WriteAnimations();
  document["scenes"] = json::array({{{"nodes", model.roots}}});
  document["scene"] = 0;
  WriteViews();
  if (!used.empty()) document["extensionsUsed"] = used;
  if (!required.empty()) document["extensionsRequired"] = required;

  // Names come from the model in whatever code page it was written; bytes that are not UTF-8
  // become U+FFFD rather than making the JSON invalid.
  std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
  text.resize((text.size() + 3) & ~size_t(3), ' ');
  const size_t total = 12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size());
  std::vector<uint8_t> glb(total);
  Put(glb, 0, uint32_t{0x46546C67});  // "glTF"
  Put(glb, 4, uint32_t{2});
  Put(glb, 8, static_cast<uint32_t>(total));
  Put(glb, 12, static_cast<uint32_t>(text.size()));
  Put(glb, 16, uint32_t{0x4E4F534A});  // "JSON"
  std::memcpy(glb.data() + 20, text.data(), text.size());
  if (!bin.empty()) {
    const size_t at = 20 + text.size();
    Put(glb, at, static_cast<uint32_t>(bin.size()));
    Put(glb, at + 4, uint32_t{0x004E4942});  // "BIN\0"
    std::memcpy(glb.data() + at + 8, bin.data(), bin.size());
  }
  return glb;
}

}  // namespace

std::string TextureOutputName(const std::string& uri) {
  const std::string extension = ExtensionOf(uri);
  if (std::find(std::begin(kTextureSources), std::end(kTextureSources), extension) == std::end(kTextureSources)) return "";
  return uri.substr(0, uri.size() - extension.size()) + "dds";
}

std::vector<uint8_t> WriteGlb(const MeshModel& model, const PrimitiveLods& lods, const GlbOptions& options,
                              std::vector<std::string>& warnings) {
  return GlbBuilder(model, lods, options, warnings).Build();
}
