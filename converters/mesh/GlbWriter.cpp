#include "GlbWriter.h"

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "MeshQuantization.h"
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

struct Stream {
  std::vector<uint8_t> bytes;
  size_t stride = 0;  // bytes per element, a multiple of 4
  int componentType = kFloat;
  bool normalized = false;
  const char* type = "VEC3";
  std::vector<double> min, max;  // for positions only
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

class GlbBuilder {
 public:
  GlbBuilder(const MeshModel& model, const PrimitiveLods& lods, const GlbOptions& options, std::vector<std::string>& warnings)
      : model(model), lods(lods), options(options), warnings(warnings) {}

  std::vector<uint8_t> Build();

 private:
  size_t AddView(const std::vector<uint8_t>& bytes, size_t stride, int target, const char* mode, size_t count);
  size_t AddAccessor(const Stream& stream, size_t count);
  size_t AddIndices(const std::vector<uint32_t>& indices, size_t vertexCount);
  json Attributes(const MeshPrimitive& primitive);
  Stream PositionStream(const MeshPrimitive& primitive) const;
  static Stream FloatStream(const std::vector<float>& values, size_t components, const char* type);
  static Stream NormalisedStream(const std::vector<float>& values, size_t components, const char* type, bool isSigned);
  static Stream TexcoordStream(const std::vector<float>& values, bool quantize);
  int Material(uint32_t material, const MeshPrimitive& primitive);
  json TextureInfo(const MeshTextureSlot& slot, const MeshPrimitive& primitive, const UvGrid* grids);
  int Texture(int image);
  void Use(const char* extension, bool required);

  const MeshModel& model;
  const PrimitiveLods& lods;
  const GlbOptions& options;
  std::vector<std::string>& warnings;

  json document = json::object();
  std::vector<uint8_t> bin;
  size_t fallbackBytes = 0;
  std::vector<std::string> used, required;
  // (material, has uv0, has uv1, the UV grids' offsets and scales)
  std::map<std::tuple<uint32_t, bool, bool, std::array<float, 8>>, int> materials;
  std::map<int, int> textures;                                 // model image -> texture
  QuantizationGrid grid;
};

void GlbBuilder::Use(const char* extension, bool isRequired) {
  if (std::find(used.begin(), used.end(), extension) == used.end()) used.push_back(extension);
  if (isRequired && std::find(required.begin(), required.end(), extension) == required.end()) required.push_back(extension);
}

size_t GlbBuilder::AddView(const std::vector<uint8_t>& bytes, size_t stride, int target, const char* mode, size_t count) {
  json view = {{"buffer", 0}, {"byteLength", bytes.size()}};
  if (target == kArrayBuffer) view["byteStride"] = stride;
  if (target != 0) view["target"] = target;
  auto append = [&](const uint8_t* data, size_t size) {
    bin.resize((bin.size() + 3) & ~size_t(3), 0);
    const size_t offset = bin.size();
    bin.insert(bin.end(), data, data + size);
    return offset;
  };
  if (options.compress && mode != nullptr) {
    std::vector<uint8_t> encoded;
    if (target == kElementArrayBuffer) {
      std::vector<uint32_t> indices(count);
      for (size_t i = 0; i < count; ++i) {
        indices[i] = stride == 2 ? uint32_t(bytes[i * 2] | bytes[i * 2 + 1] << 8)
                                 : uint32_t(bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 |
                                            uint32_t(bytes[i * 4 + 3]) << 24);
      }
      const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
      encoded.resize(meshopt_encodeIndexBufferBound(count, size_t(largest) + 1));
      encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), indices.data(), count));
    } else {
      encoded.resize(meshopt_encodeVertexBufferBound(count, stride));
      encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), bytes.data(), count, stride));
    }
    const size_t offset = append(encoded.data(), encoded.size());
    fallbackBytes = (fallbackBytes + 3) & ~size_t(3);
    view["buffer"] = 1;
    view["byteOffset"] = fallbackBytes;
    fallbackBytes += bytes.size();
    view["extensions"]["EXT_meshopt_compression"] = {{"buffer", 0},         {"byteOffset", offset},
                                                     {"byteLength", encoded.size()}, {"byteStride", stride},
                                                     {"mode", mode},         {"count", count}};
  } else {
    view["byteOffset"] = append(bytes.data(), bytes.size());
  }
  json& views = document["bufferViews"];
  views.push_back(std::move(view));
  return views.size() - 1;
}

size_t GlbBuilder::AddAccessor(const Stream& stream, size_t count) {
  json accessor = {{"bufferView", AddView(stream.bytes, stream.stride, kArrayBuffer, "ATTRIBUTES", count)},
                   {"componentType", stream.componentType},
                   {"count", count},
                   {"type", stream.type}};
  if (stream.normalized) accessor["normalized"] = true;
  if (!stream.min.empty()) {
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
  std::vector<uint8_t> bytes(indices.size() * size);
  for (size_t i = 0; i < indices.size(); ++i) {
    if (small) Put(bytes, i * 2, static_cast<uint16_t>(indices[i]));
    else Put(bytes, i * 4, indices[i]);
  }
  json accessor = {{"bufferView", AddView(bytes, size, kElementArrayBuffer, "TRIANGLES", indices.size())},
                   {"componentType", small ? kUnsignedShort : kUnsignedInt},
                   {"count", indices.size()},
                   {"type", "SCALAR"}};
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
    stream.min.assign(3, 65535.0);
    stream.max.assign(3, 0.0);
    for (size_t i = 0; i < count; ++i) {
      for (size_t axis = 0; axis < 3; ++axis) {
        const uint16_t value = QuantizePosition(primitive.positions[i * 3 + axis], int(axis), grid);
        Put(stream.bytes, i * 8 + axis * 2, value);
        stream.min[axis] = std::min(stream.min[axis], double(value));
        stream.max[axis] = std::max(stream.max[axis], double(value));
      }
    }
    return stream;
  }
  stream = FloatStream(primitive.positions, 3, "VEC3");
  stream.min.assign(3, std::numeric_limits<double>::max());
  stream.max.assign(3, std::numeric_limits<double>::lowest());
  for (size_t i = 0; i < primitive.positions.size(); ++i) {
    stream.min[i % 3] = std::min(stream.min[i % 3], double(primitive.positions[i]));
    stream.max[i % 3] = std::max(stream.max[i % 3], double(primitive.positions[i]));
  }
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

// 16-bit unsigned normalised UVs, over the stream's own range where it leaves [0, 1] (the
// materials' texture transforms map them back).
Stream GlbBuilder::TexcoordStream(const std::vector<float>& values, bool quantize) {
  if (!quantize || values.empty()) return FloatStream(values, 2, "VEC2");
  const UvGrid uvGrid = FindUvGrid(values);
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
  attributes["POSITION"] = AddAccessor(PositionStream(primitive), count);
  const bool q = options.quantize;
  if (!primitive.normals.empty()) {
    attributes["NORMAL"] = AddAccessor(q ? NormalisedStream(primitive.normals, 3, "VEC3", true)
                                         : FloatStream(primitive.normals, 3, "VEC3"), count);
  }
  if (!primitive.tangents.empty()) {
    attributes["TANGENT"] = AddAccessor(q ? NormalisedStream(primitive.tangents, 4, "VEC4", true)
                                          : FloatStream(primitive.tangents, 4, "VEC4"), count);
  }
  if (!primitive.uv0.empty()) attributes["TEXCOORD_0"] = AddAccessor(TexcoordStream(primitive.uv0, q), count);
  if (!primitive.uv1.empty()) attributes["TEXCOORD_1"] = AddAccessor(TexcoordStream(primitive.uv1, q), count);
  if (!primitive.colors.empty()) {
    attributes["COLOR_0"] = AddAccessor(q ? NormalisedStream(primitive.colors, 4, "VEC4", false)
                                          : FloatStream(primitive.colors, 4, "VEC4"), count);
  }
  return attributes;
}

int GlbBuilder::Texture(int image) {
  auto found = textures.find(image);
  if (found != textures.end()) return found->second;
  const MeshImage& source = model.images[static_cast<size_t>(image)];
  json& images = document["images"];
  json texture = json::object();
  if (!source.embedded.empty()) {
    const size_t view = AddView(source.embedded, 0, 0, nullptr, 0);
    images.push_back({{"bufferView", view}, {"mimeType", source.mimeType}});
    texture["source"] = images.size() - 1;
  } else {
    const std::string extension = ExtensionOf(source.uri);
    const std::string dds = extension == "dds" ? source.uri : TextureOutputName(source.uri);
    if (dds.empty()) {
      warnings.push_back("the image " + source.uri + " is neither converted to DDS nor PNG or JPEG; it is left out");
      textures[image] = -1;
      return -1;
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
  }
  json& list = document["textures"];
  list.push_back(std::move(texture));
  return textures[image] = static_cast<int>(list.size() - 1);
}

json GlbBuilder::TextureInfo(const MeshTextureSlot& slot, const MeshPrimitive& primitive, const UvGrid* grids) {
  if (slot.image < 0) return nullptr;
  const bool hasSet = slot.uvSet == 0 ? !primitive.uv0.empty() : !primitive.uv1.empty();
  if (!hasSet) return nullptr;
  const int texture = Texture(slot.image);
  if (texture < 0) return nullptr;
  json info = {{"index", texture}};
  if (slot.uvSet != 0) info["texCoord"] = slot.uvSet;
  const UvGrid& grid = grids[slot.uvSet != 0 ? 1 : 0];
  if (grid.transformed) {
    info["extensions"]["KHR_texture_transform"] = {{"offset", {grid.offset[0], grid.offset[1]}},
                                                   {"scale", {grid.scale[0], grid.scale[1]}}};
    Use("KHR_texture_transform", true);
  }
  return info;
}

// A material per source material and set of UV streams: a texture is referenced only where the
// primitive has the coordinates it samples.
int GlbBuilder::Material(uint32_t index, const MeshPrimitive& primitive) {
  UvGrid grids[2];
  if (options.quantize) {
    grids[0] = FindUvGrid(primitive.uv0);
    grids[1] = FindUvGrid(primitive.uv1);
  }
  const std::array<float, 8> gridKey = {grids[0].offset[0], grids[0].offset[1], grids[0].scale[0], grids[0].scale[1],
                                        grids[1].offset[0], grids[1].offset[1], grids[1].scale[0], grids[1].scale[1]};
  const auto key = std::make_tuple(index, !primitive.uv0.empty(), !primitive.uv1.empty(), gridKey);
  auto found = materials.find(key);
  if (found != materials.end()) return found->second;
  const MeshMaterial& source = model.materials[index];
  json material = json::object();
  if (!source.name.empty()) material["name"] = source.name;
  json pbr = {{"baseColorFactor", source.baseColor}, {"metallicFactor", source.metallic}, {"roughnessFactor", source.roughness}};
  if (json info = TextureInfo(source.baseColorTexture, primitive, grids); !info.is_null()) pbr["baseColorTexture"] = info;
  if (json info = TextureInfo(source.metallicRoughnessTexture, primitive, grids); !info.is_null()) pbr["metallicRoughnessTexture"] = info;
  material["pbrMetallicRoughness"] = std::move(pbr);
  if (json info = TextureInfo(source.normalTexture, primitive, grids); !info.is_null()) material["normalTexture"] = info;
  if (json info = TextureInfo(source.occlusionTexture, primitive, grids); !info.is_null()) material["occlusionTexture"] = info;
  if (json info = TextureInfo(source.emissiveTexture, primitive, grids); !info.is_null()) material["emissiveTexture"] = info;
  if (source.emissive != std::array<float, 3>{0.0f, 0.0f, 0.0f}) material["emissiveFactor"] = source.emissive;
  if (source.blend) material["alphaMode"] = "BLEND";
  if (source.doubleSided) material["doubleSided"] = true;
  json& list = document["materials"];
  list.push_back(std::move(material));
  return materials[key] = static_cast<int>(list.size() - 1);
}

std::vector<uint8_t> GlbBuilder::Build() {
  document["asset"] = {{"version", "2.0"}, {"generator", "rc mesh converter"}};
  if (options.quantize) {
    grid = FindQuantizationGrid(model);
    Use("KHR_mesh_quantization", true);
  }
  if (options.compress) Use("EXT_meshopt_compression", true);
  const size_t levels = lods.empty() ? 0 : lods.front().size();
  std::vector<json> meshes(levels + 1, json{{"primitives", json::array()}});
  for (size_t p = 0; p < model.primitives.size(); ++p) {
    const MeshPrimitive& primitive = model.primitives[p];
    json attributes = Attributes(primitive);
    const int material = Material(primitive.material, primitive);
    for (size_t level = 0; level <= levels; ++level) {
      const std::vector<uint32_t>& indices = level == 0 ? primitive.indices : lods[p][level - 1];
      json entry = {{"attributes", attributes}, {"indices", AddIndices(indices, primitive.VertexCount())}, {"mode", 4}};
      entry["material"] = material;
      meshes[level]["primitives"].push_back(std::move(entry));
    }
  }
  json nodes = json::array();
  for (size_t level = 0; level <= levels; ++level) {
    document["meshes"].push_back(std::move(meshes[level]));
    json node = {{"mesh", level}};
    if (options.quantize) {
      node["translation"] = {grid.origin[0], grid.origin[1], grid.origin[2]};
      node["scale"] = {grid.step, grid.step, grid.step};
    }
    nodes.push_back(std::move(node));
  }
  if (levels != 0) {
    json ids = json::array();
    for (size_t level = 1; level <= levels; ++level) ids.push_back(level);
    nodes[0]["extensions"]["MSFT_lod"] = {{"ids", ids}};
    Use("MSFT_lod", false);
  }
  document["nodes"] = std::move(nodes);
  document["scenes"] = json::array({{{"nodes", {0}}}});
  document["scene"] = 0;
  document["buffers"] = json::array({{{"byteLength", bin.size()}}});
  if (options.compress) {
    document["buffers"].push_back({{"byteLength", fallbackBytes}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}});
  }
  if (!used.empty()) document["extensionsUsed"] = used;
  if (!required.empty()) document["extensionsRequired"] = required;

  // Names come from the model in whatever code page it was written; bytes that are not UTF-8
  // become U+FFFD rather than making the JSON invalid.
  std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
  text.resize((text.size() + 3) & ~size_t(3), ' ');
  bin.resize((bin.size() + 3) & ~size_t(3), 0);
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
