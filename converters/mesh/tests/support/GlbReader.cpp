#include "GlbReader.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <cstring>

namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

size_t Components(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 0;
}

size_t ComponentSize(int componentType) {
  switch (componentType) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    default: return 4;
  }
}

}  // namespace

void GlbBounds::Add(double x, double y, double z) {
  const double v[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], v[i]);
    max[i] = std::max(max[i], v[i]);
  }
}

bool ReadGlb(const std::vector<uint8_t>& bytes, GlbFile& file, std::string& error) {
  if (bytes.size() < 20 || Word(bytes, 0) != 0x46546C67 || Word(bytes, 4) != 2 || Word(bytes, 8) != bytes.size()) {
    error = "no glTF 2 header, or a length that is not the file's";
    return false;
  }
  const uint32_t jsonLength = Word(bytes, 12);
  if (Word(bytes, 16) != 0x4E4F534A || 20 + size_t(jsonLength) > bytes.size() || jsonLength % 4 != 0) {
    error = "no JSON chunk";
    return false;
  }
  file.document = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength, nullptr, false);
  if (file.document.is_discarded()) {
    error = "the JSON chunk does not parse";
    return false;
  }
  const size_t at = 20 + jsonLength;
  file.bin.clear();
  if (at < bytes.size()) {
    const uint32_t binLength = Word(bytes, at);
    if (Word(bytes, at + 4) != 0x004E4942 || at + 8 + size_t(binLength) != bytes.size()) {
      error = "a BIN chunk that is not the rest of the file";
      return false;
    }
    file.bin.assign(bytes.begin() + at + 8, bytes.end());
  }
  return true;
}

std::vector<uint8_t> GlbFile::View(size_t index) const {
  const nlohmann::json& view = document["bufferViews"][index];
  const size_t length = view["byteLength"];
  if (view.contains("extensions") && view["extensions"].contains("EXT_meshopt_compression")) {
    const nlohmann::json& compressed = view["extensions"]["EXT_meshopt_compression"];
    const size_t offset = compressed.value("byteOffset", size_t(0)), encodedLength = compressed["byteLength"];
    const size_t stride = compressed["byteStride"], count = compressed["count"];
    const std::string mode = compressed["mode"];
    EXPECT_LE(offset + encodedLength, bin.size());
    std::vector<uint8_t> decoded(count * stride);
    int result = -1;
    if (mode == "ATTRIBUTES") {
      result = meshopt_decodeVertexBuffer(decoded.data(), count, stride, bin.data() + offset, encodedLength);
    } else if (mode == "TRIANGLES") {
      result = meshopt_decodeIndexBuffer(decoded.data(), count, stride, bin.data() + offset, encodedLength);
    }
    EXPECT_EQ(result, 0) << "bufferView " << index << " does not decode";
    EXPECT_EQ(decoded.size(), length);
    return decoded;
  }
  const size_t offset = view.value("byteOffset", size_t(0));
  EXPECT_EQ(view["buffer"], 0);
  EXPECT_LE(offset + length, bin.size());
  if (offset + length > bin.size()) return {};
  return std::vector<uint8_t>(bin.begin() + offset, bin.begin() + offset + length);
}

std::vector<double> GlbFile::Accessor(size_t index) const {
  const nlohmann::json& accessor = document["accessors"][index];
  const size_t count = accessor["count"], components = Components(accessor["type"]);
  const int componentType = accessor["componentType"];
  const bool normalized = accessor.value("normalized", false);
  const nlohmann::json& view = document["bufferViews"][size_t(accessor["bufferView"])];
  const size_t elementSize = components * ComponentSize(componentType);
  const size_t stride = view.value("byteStride", elementSize);
  const std::vector<uint8_t> bytes = View(accessor["bufferView"]);
  const size_t offset = accessor.value("byteOffset", size_t(0));
  std::vector<double> values;
  if (count == 0 || offset + (count - 1) * stride + elementSize > bytes.size()) {
    ADD_FAILURE() << "accessor " << index << " lies beyond its view";
    return values;
  }
  values.reserve(count * components);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* element = bytes.data() + offset + i * stride;
    for (size_t c = 0; c < components; ++c) {
      const uint8_t* p = element + c * ComponentSize(componentType);
      double v = 0.0;
      switch (componentType) {
        case 5126: { float f; std::memcpy(&f, p, 4); v = f; break; }
        case 5125: { uint32_t u; std::memcpy(&u, p, 4); v = u; break; }
        case 5123: { uint16_t u; std::memcpy(&u, p, 2); v = normalized ? u / 65535.0 : u; break; }
        case 5122: { int16_t s; std::memcpy(&s, p, 2); v = normalized ? std::max(s / 32767.0, -1.0) : s; break; }
        case 5121: v = normalized ? *p / 255.0 : *p; break;
        case 5120: { const int8_t s = static_cast<int8_t>(*p); v = normalized ? std::max(s / 127.0, -1.0) : s; break; }
        default: ADD_FAILURE() << "component type " << componentType;
      }
      values.push_back(v);
    }
  }
  return values;
}

std::vector<uint32_t> GlbFile::Indices(size_t accessor) const {
  std::vector<uint32_t> indices;
  for (double value : Accessor(accessor)) indices.push_back(static_cast<uint32_t>(value));
  return indices;
}

size_t GlbFile::Triangles(size_t mesh) const {
  size_t triangles = 0;
  for (const nlohmann::json& primitive : document["meshes"][mesh]["primitives"]) {
    triangles += size_t(document["accessors"][size_t(primitive["indices"])]["count"]) / 3;
  }
  return triangles;
}

namespace {

using Matrix = std::array<double, 16>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[size_t(k * 4 + row)] * b[size_t(column * 4 + k)];
      c[size_t(column * 4 + row)] = sum;
    }
  }
  return c;
}

// The node's local transform as glTF defines it: its matrix, else T * R * S.
Matrix LocalTransform(const nlohmann::json& node) {
  if (node.contains("matrix")) return node["matrix"].get<Matrix>();
  std::array<double, 3> t = {0, 0, 0}, s = {1, 1, 1};
  std::array<double, 4> q = {0, 0, 0, 1};
  if (node.contains("translation")) t = node["translation"].get<std::array<double, 3>>();
  if (node.contains("rotation")) q = node["rotation"].get<std::array<double, 4>>();
  if (node.contains("scale")) s = node["scale"].get<std::array<double, 3>>();
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Matrix m{};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) m[size_t(column * 4 + row)] = r[column * 3 + row] * s[size_t(column)];
  }
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  m[15] = 1;
  return m;
}

}  // namespace

std::vector<std::array<double, 16>> GlbFile::WorldTransforms() const {
  const nlohmann::json& nodes = document["nodes"];
  std::vector<Matrix> world(nodes.size(), Matrix{});
  const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::pair<size_t, Matrix>> pending;
  for (const nlohmann::json& root : document["scenes"][size_t(document.value("scene", 0))]["nodes"]) {
    pending.emplace_back(size_t(root), identity);
  }
  while (!pending.empty()) {
    const auto [node, parent] = pending.back();
    pending.pop_back();
    world[node] = Multiply(parent, LocalTransform(nodes[node]));
    if (nodes[node].contains("children")) {
      for (const nlohmann::json& child : nodes[node]["children"]) pending.emplace_back(size_t(child), world[node]);
    }
  }
  return world;
}

GlbFile::Drawn GlbFile::Scene(bool skinning) const {
  Drawn drawn;
  const std::vector<Matrix> world = WorldTransforms();
  const nlohmann::json& nodes = document["nodes"];
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (!nodes[n].contains("mesh") || world[n][15] == 0.0) continue;  // not in the scene
    ++drawn.meshNodes;
    drawn.triangles += Triangles(size_t(nodes[n]["mesh"]));
    // A skinned mesh is placed by its joints (in their rest pose): each vertex through the
    // weighted joint matrices, world(joint) * inverse bind matrix; the node's own is ignored.
    std::vector<Matrix> joints;
    if (skinning && nodes[n].contains("skin")) {
      const nlohmann::json& skin = document["skins"][size_t(nodes[n]["skin"])];
      const std::vector<double> inverse = Accessor(skin["inverseBindMatrices"]);
      for (size_t j = 0; j < skin["joints"].size(); ++j) {
        Matrix ibm;
        std::copy(inverse.begin() + long(j * 16), inverse.begin() + long(j * 16 + 16), ibm.begin());
        joints.push_back(Multiply(world[size_t(skin["joints"][j])], ibm));
      }
    }
    for (const nlohmann::json& primitive : document["meshes"][size_t(nodes[n]["mesh"])]["primitives"]) {
      const nlohmann::json& attributes = primitive["attributes"];
      const std::vector<double> p = Accessor(attributes["POSITION"]);
      const bool skinned = !joints.empty() && attributes.contains("JOINTS_0");
      const std::vector<double> jointOf = skinned ? Accessor(attributes["JOINTS_0"]) : std::vector<double>();
      const std::vector<double> weightOf = skinned ? Accessor(attributes["WEIGHTS_0"]) : std::vector<double>();
      for (size_t v = 0; v * 3 + 2 < p.size(); ++v) {
        Matrix m = world[n];
        if (skinned) {
          m.fill(0.0);
          for (size_t k = 0; k < 4; ++k) {
            const Matrix& joint = joints.at(size_t(jointOf[v * 4 + k]));
            for (size_t e = 0; e < 16; ++e) m[e] += weightOf[v * 4 + k] * joint[e];
          }
        }
        const double* q = &p[v * 3];
        drawn.bounds.Add(m[0] * q[0] + m[4] * q[1] + m[8] * q[2] + m[12], m[1] * q[0] + m[5] * q[1] + m[9] * q[2] + m[13],
                         m[2] * q[0] + m[6] * q[1] + m[10] * q[2] + m[14]);
      }
    }
  }
  return drawn;
}
