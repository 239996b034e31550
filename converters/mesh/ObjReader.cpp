#include "ObjReader.h"

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "MeshNormals.h"
#include "MeshTangents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <map>
#include <streambuf>

namespace {

// The file's bytes as a stream without a copy: the parser reads lines from any istream.
class HeldBytes final : public std::streambuf {
 public:
  HeldBytes(const std::vector<uint8_t>& bytes) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    setg(begin, begin, begin + bytes.size());
  }
};

// A face corner: the 1-based (or negative, relative) indices of its position, UV and normal;
// 0 where the face gives none.
struct Corner {
  int32_t position, uv, normal;
};

// The corners of one material's faces, fanned into triangles.
struct MaterialFaces {
  std::vector<Corner> corners;
};

struct Parse {
  std::vector<float> positions, uvs, normals;
  std::vector<tinyobj::material_t> libraryMaterials;
  std::map<std::string, size_t> used;  // material name (as `usemtl` gives it) → faces
  std::vector<std::string> usedNames;
  std::vector<MaterialFaces> faces;
  size_t current = ~size_t(0);
  std::string error;
  size_t faceCount = 0;

  MaterialFaces& Current() {
    if (current == ~size_t(0)) current = Use("");
    return faces[current];
  }
  size_t Use(const std::string& name) {
    const auto [at, added] = used.emplace(name, faces.size());
    if (added) {
      faces.emplace_back();
      usedNames.push_back(name);
    }
    return at->second;
  }
  // An index as the file gives it (1-based, or negative from the end so far) to 0-based, or
  // -1 where the face gives none; false for 0-based indices beyond what was given so far.
  bool Resolve(int index, size_t count, int32_t& resolved) const {
    if (index == 0) {
      resolved = -1;
      return true;
    }
    const int64_t value = index > 0 ? int64_t(index) - 1 : int64_t(count) + index;
    if (value < 0 || value >= int64_t(count)) return false;
    resolved = int32_t(value);
    return true;
  }
};

void OnVertex(void* data, float x, float y, float z, float) {
  auto& parse = *static_cast<Parse*>(data);
  parse.positions.insert(parse.positions.end(), {x, y, z});
}
void OnNormal(void* data, float x, float y, float z) {
  auto& parse = *static_cast<Parse*>(data);
  parse.normals.insert(parse.normals.end(), {x, y, z});
}
void OnUv(void* data, float u, float v, float) {
  auto& parse = *static_cast<Parse*>(data);
  parse.uvs.insert(parse.uvs.end(), {u, v});
}

void OnFace(void* data, tinyobj::index_t* indices, int count) {
  auto& parse = *static_cast<Parse*>(data);
  ++parse.faceCount;
  if (!parse.error.empty() || count < 3) return;  // points and lines are not drawn as triangles
  std::vector<Corner>& corners = parse.Current().corners;
  Corner polygon[3];
  for (int k = 0; k < count; ++k) {
    Corner corner{};
    if (!parse.Resolve(indices[k].vertex_index, parse.positions.size() / 3, corner.position) || corner.position < 0 ||
        !parse.Resolve(indices[k].texcoord_index, parse.uvs.size() / 2, corner.uv) ||
        !parse.Resolve(indices[k].normal_index, parse.normals.size() / 3, corner.normal)) {
      parse.error = "face " + std::to_string(parse.faceCount) + " names a vertex, UV or normal that is not given before it";
      return;
    }
    // A fan around the first corner: (0, k-1, k).
    if (k == 0) polygon[0] = corner;
    if (k >= 2) corners.insert(corners.end(), {polygon[0], polygon[1], corner});
    polygon[1] = corner;
  }
}

// A name as a line gives it, without the spaces that end the line.
std::string Trimmed(std::string name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

void OnUseMaterial(void* data, const char* name, int) {
  auto& parse = *static_cast<Parse*>(data);
  parse.current = parse.Use(Trimmed(name));
}

void OnLibrary(void* data, const tinyobj::material_t* materials, int count) {
  static_cast<Parse*>(data)->libraryMaterials.assign(materials, materials + count);
}

// Material libraries are read through the model's file access, so they are counted, listed as
// dependencies and, where missing, named.
class LibraryReader final : public tinyobj::MaterialReader {
 public:
  LibraryReader(ModelFileSystem& files, std::string folder) : files(files), folder(std::move(folder)) {}

  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* names, std::string* warning, std::string* error) override {
    std::vector<uint8_t> bytes;
    if (!files.ReadFile(folder + name, bytes)) return false;
    HeldBytes buffer(bytes);
    std::istream stream(&buffer);
    const size_t before = materials->size();
    tinyobj::LoadMtl(names, materials, &stream, warning, error);
    // A library without materials counts as not read (the parser then names the first one).
    return materials->size() > before;
  }

 private:
  ModelFileSystem& files;
  std::string folder;
};

std::string NormaliseReference(std::string uri) {
  std::replace(uri.begin(), uri.end(), '\\', '/');
  while (uri.compare(0, 2, "./") == 0) uri.erase(0, 2);
  return uri;
}

// The first vertex whose position is not written as a number (`nan`, `inf`, `1.#QNAN`, a word):
// the parser reads such a value as 0 without a word, which would move the vertex unseen. 0 when
// every `v` line holds numbers.
size_t FirstVertexNotANumber(const std::vector<uint8_t>& bytes, std::string& written) {
  const char* at = reinterpret_cast<const char*>(bytes.data());
  const char* const end = at + bytes.size();
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t vertex = 0;
  while (at < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
    if (lineEnd == nullptr) lineEnd = end;
    while (at < lineEnd && blank(*at)) ++at;
    if (lineEnd - at >= 2 && at[0] == 'v' && blank(at[1])) {
      ++vertex;
      at += 2;
      for (int axis = 0; axis < 3; ++axis) {
        while (at < lineEnd && blank(*at)) ++at;
        const char* token = at;
        while (at < lineEnd && !blank(*at) && *at != '\r') ++at;
        const bool number = token < at && std::all_of(token, at, [](char c) {
          return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        });
        if (!number && token < at) {
          written.assign(token, at);
          return vertex;
        }
      }
    }
    at = lineEnd + 1;
  }
  return 0;
}

float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

MeshTextureSlot Slot(MeshModel& model, const std::string& reference, const tinyobj::texture_option_t& options) {
  MeshTextureSlot slot;
  if (reference.empty()) return slot;
  // `-clamp on`: the texture's edge beyond [0, 1] in both directions.
  if (options.clamp) slot.wrapU = slot.wrapV = MeshTextureSlot::Wrap::Clamp;
  const std::string uri = NormaliseReference(reference);
  for (size_t i = 0; i < model.images.size(); ++i) {
    if (model.images[i].uri == uri) slot.image = int(i);
  }
  if (slot.image < 0) {
    model.images.push_back({uri, {}, {}});
    slot.image = int(model.images.size() - 1);
  }
  return slot;
}

MeshMaterial ReadMaterial(MeshModel& model, const tinyobj::material_t& source) {
  MeshMaterial material;
  material.name = Trimmed(source.name);
  const float alpha = Unit(source.dissolve);
  material.baseColor = {Unit(source.diffuse[0]), Unit(source.diffuse[1]), Unit(source.diffuse[2]), alpha};
  material.emissive = {Unit(source.emission[0]), Unit(source.emission[1]), Unit(source.emission[2])};
  // The parser's 0 also stands for "not given": a rough, non-metallic surface is what a
  // material without physical values looks like.
  if (source.metallic > 0.0f) material.metallic = Unit(source.metallic);
  if (source.roughness > 0.0f) material.roughness = Unit(source.roughness);
  material.blend = alpha < 1.0f;
  material.baseColorTexture = Slot(model, source.diffuse_texname, source.diffuse_texopt);
  material.normalTexture = Slot(model, source.normal_texname, source.normal_texopt);
  material.emissiveTexture = Slot(model, source.emissive_texname, source.emissive_texopt);
  return material;
}

// One material's corners as an indexed primitive: corners naming the same position, UV and
// normal become one vertex.
bool BuildPrimitive(const Parse& parse, const MaterialFaces& faces, MeshPrimitive& primitive, std::string& error) {
  const size_t corners = faces.corners.size();
  // The vertices at each position chained from it: a corner looks only at the few vertices of
  // its own position (there is no hashing of every corner).
  std::vector<uint32_t> first(parse.positions.size() / 3, ~0u), next;
  std::vector<Corner> vertices;
  primitive.indices.resize(corners);
  for (size_t c = 0; c < corners; ++c) {
    const Corner& corner = faces.corners[c];
    uint32_t vertex = first[size_t(corner.position)];
    while (vertex != ~0u && (vertices[vertex].uv != corner.uv || vertices[vertex].normal != corner.normal)) {
      vertex = next[vertex];
    }
    if (vertex == ~0u) {
      vertex = uint32_t(vertices.size());
      vertices.push_back(corner);
      next.push_back(first[size_t(corner.position)]);
      first[size_t(corner.position)] = vertex;
    }
    primitive.indices[c] = vertex;
  }
  first = {};
  next = {};
  const size_t unique = vertices.size();
  primitive.importedVertices = corners;

  const bool uvs = std::all_of(vertices.begin(), vertices.end(), [](const Corner& c) { return c.uv >= 0; });
  // Normals only where every corner has one: the others are made for the whole primitive.
  const bool normals = std::all_of(vertices.begin(), vertices.end(), [](const Corner& c) { return c.normal >= 0; });
  primitive.positions.resize(unique * 3);
  if (uvs) primitive.uv0.resize(unique * 2);
  if (normals) primitive.normals.resize(unique * 3);
  for (size_t v = 0; v < unique; ++v) {
    const Corner& corner = vertices[v];
    const float* p = &parse.positions[size_t(corner.position) * 3];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      error = "vertex " + std::to_string(corner.position + 1) + " has a position that is not a finite number";
      return false;
    }
    std::copy(p, p + 3, &primitive.positions[v * 3]);
    if (uvs) {
      const float* t = &parse.uvs[size_t(corner.uv) * 2];
      primitive.uv0[v * 2] = std::isfinite(t[0]) ? t[0] : 0.0f;
      // OBJ's texture space has its origin at the bottom left, glTF's at the top left.
      primitive.uv0[v * 2 + 1] = std::isfinite(t[1]) ? 1.0f - t[1] : 0.0f;
    }
    if (normals) {
      const float* n = &parse.normals[size_t(corner.normal) * 3];
      const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
      float* out = &primitive.normals[v * 3];
      // A zero or broken normal gets the up vector: glTF asks for unit normals.
      if (!(length > 1e-20) || !std::isfinite(length)) {
        out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
      } else {
        for (int axis = 0; axis < 3; ++axis) out[axis] = float(n[axis] / length);
      }
    }
  }
  return true;
}

}  // namespace

bool ReadObjModel(ModelFileSystem& files, const std::string& path, MeshModel& model, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!files.ReadFile(path, bytes)) {
    error = files.OverAllowance() ? "the files of the model hold more than its memory estimate allows (key memory)"
                                  : "cannot import the model: the file cannot be read";
    return false;
  }
  const size_t slash = path.find_last_of('/');
  LibraryReader libraries(files, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
  Parse parse;
  tinyobj::callback_t callbacks;
  callbacks.vertex_cb = OnVertex;
  callbacks.normal_cb = OnNormal;
  callbacks.texcoord_cb = OnUv;
  callbacks.index_cb = OnFace;
  callbacks.usemtl_cb = OnUseMaterial;
  callbacks.mtllib_cb = OnLibrary;
  std::string written;
  if (const size_t vertex = FirstVertexNotANumber(bytes, written)) {
    error = "vertex " + std::to_string(vertex) + " has a position that is not a finite number ('" + written + "')";
    return false;
  }
  HeldBytes buffer(bytes);
  std::istream stream(&buffer);
  std::string warnings, errors;
  const bool parsed = tinyobj::LoadObjWithCallback(stream, callbacks, &parse, &libraries, &warnings, &errors);
  bytes = {};
  if (!parse.error.empty()) {
    error = "cannot import the model: " + parse.error;
    return false;
  }
  if (!parsed) {
    error = "cannot import the model: " + (errors.empty() ? std::string("the parser gave no reason") : errors);
    return false;
  }
  for (const std::string& missing : files.FilesMissing()) {
    if (missing != path) model.warnings.push_back("cannot read " + missing + ", which the model refers to; it is left out");
  }

  std::map<std::string, size_t> library;
  for (size_t m = 0; m < parse.libraryMaterials.size(); ++m) library.emplace(Trimmed(parse.libraryMaterials[m].name), m);
  for (size_t f = 0; f < parse.faces.size(); ++f) {
    if (parse.faces[f].corners.empty()) continue;
    const auto known = library.find(parse.usedNames[f]);
    MeshMaterial material;
    if (known != library.end()) {
      material = ReadMaterial(model, parse.libraryMaterials[known->second]);
    } else {
      material.name = parse.usedNames[f];  // a material the libraries do not hold keeps its name
    }
    MeshPrimitive primitive;
    if (!BuildPrimitive(parse, parse.faces[f], primitive, error)) return false;
    // Tangents where the material has a normal map (and normals with them): the reader gives none.
    if (material.normalTexture.image >= 0 && !primitive.uv0.empty()) {
      if (primitive.normals.empty()) GenerateNormals(primitive);
      GenerateTangents(primitive);
    }
    primitive.material = uint32_t(model.materials.size());
    model.materials.push_back(std::move(material));
    model.primitives.push_back(std::move(primitive));
  }
  if (model.primitives.empty()) {
    error = "cannot import the model: the file holds no faces";
    return false;
  }
  return true;
}
