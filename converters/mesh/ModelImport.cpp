#include "ModelImport.h"

#include "ImporterMessages.h"
#include "ModelAnimationImport.h"
#include "MeshOptimiser.h"
#include "ObjReader.h"

#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {


bool Finite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Where a value other than a position is not finite the importer made it up or the file is
// odd; the vertex is still drawable, so it gets a neutral value instead of failing the model.
void AppendOrZero(std::vector<float>& stream, float value) { stream.push_back(std::isfinite(value) ? value : 0.0f); }

// A texture reference as a uri relative to the model's folder: "/" separators, no "./".
std::string NormaliseReference(const char* text) {
  std::string uri = text;
  std::replace(uri.begin(), uri.end(), '\\', '/');
  while (uri.compare(0, 2, "./") == 0) uri.erase(0, 2);
  return uri;
}

class MaterialReader {
 public:
  MaterialReader(const aiScene& scene, MeshModel& model) : scene(scene), model(model) {}

  MeshMaterial Read(const aiMaterial& source) {
    MeshMaterial material;
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
    aiColor4D color;
    if (source.Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS || source.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) {
      material.baseColor = {Unit(color.r), Unit(color.g), Unit(color.b), Unit(color.a)};
    }
    float value = 0.0f;
    if (source.Get(AI_MATKEY_OPACITY, value) == AI_SUCCESS && std::isfinite(value)) {
      material.baseColor[3] = Unit(material.baseColor[3] * value);
    }
    if (source.Get(AI_MATKEY_METALLIC_FACTOR, value) == AI_SUCCESS) material.metallic = Unit(value);
    if (source.Get(AI_MATKEY_ROUGHNESS_FACTOR, value) == AI_SUCCESS) material.roughness = Unit(value);
    aiColor3D emissive;
    if (source.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS) {
      material.emissive = {Unit(emissive.r), Unit(emissive.g), Unit(emissive.b)};
    }
    int twoSided = 0;
    if (source.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) material.doubleSided = twoSided != 0;
    aiString alphaMode;
    if (source.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS) {
      material.blend = std::strcmp(alphaMode.C_Str(), "BLEND") == 0;
    } else {
      material.blend = material.baseColor[3] < 1.0f;
    }
    int shading = 0;
    if (source.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS) {
      material.unlit = shading == aiShadingMode_Unlit;
    }
    material.baseColorTexture = Slot(source, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE});
    material.normalTexture = Slot(source, {aiTextureType_NORMALS, aiTextureType_NORMAL_CAMERA});
    material.metallicRoughnessTexture = Slot(source, {aiTextureType_UNKNOWN});
    material.occlusionTexture = Slot(source, {aiTextureType_LIGHTMAP, aiTextureType_AMBIENT_OCCLUSION});
    material.emissiveTexture = Slot(source, {aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR});
    return material;
  }

 private:
  static float Unit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

  MeshTextureSlot Slot(const aiMaterial& source, std::initializer_list<aiTextureType> types) {
    for (aiTextureType type : types) {
      aiString path;
      unsigned uvIndex = 0;
      aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
      if (source.GetTextureCount(type) == 0 ||
          source.GetTexture(type, 0, &path, nullptr, &uvIndex, nullptr, nullptr, modes) != AI_SUCCESS || path.length == 0) {
        continue;
      }
      MeshTextureSlot slot;
      slot.uvSet = uvIndex <= 1 ? uvIndex : 0;
      auto wrap = [](aiTextureMapMode mode) {
        return mode == aiTextureMapMode_Clamp ? MeshTextureSlot::Wrap::Clamp
               : mode == aiTextureMapMode_Mirror ? MeshTextureSlot::Wrap::Mirror
                                                 : MeshTextureSlot::Wrap::Repeat;
      };
      slot.wrapU = wrap(modes[0]);
      slot.wrapV = wrap(modes[1]);
      slot.image = Image(path.C_Str());
      return slot;
    }
    return {};
  }

  int Image(const char* reference) {
    MeshImage image;
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference)) {
      const bool png = embedded->CheckFormat("png");
      const bool jpeg = embedded->CheckFormat("jpg") || embedded->CheckFormat("jpeg");
      if (embedded->mHeight != 0 || (!png && !jpeg) || embedded->pcData == nullptr) {
        model.warnings.push_back("an embedded image other than PNG or JPEG was dropped");
        return -1;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(embedded->pcData);
      image.embedded.assign(bytes, bytes + embedded->mWidth);
      image.mimeType = png ? "image/png" : "image/jpeg";
      image.uri = std::string("embedded:") + reference;
    } else {
      image.uri = NormaliseReference(reference);
    }
    for (size_t i = 0; i < model.images.size(); ++i) {
      if (model.images[i].uri == image.uri) return static_cast<int>(i);
    }
    model.images.push_back(std::move(image));
    return static_cast<int>(model.images.size() - 1);
  }

  const aiScene& scene;
  MeshModel& model;
};

bool ReadPrimitive(const aiMesh& mesh, MeshPrimitive& primitive, std::string& error) {
  const size_t vertices = mesh.mNumVertices;
  if (mesh.mVertices == nullptr || vertices == 0) {
    error = "a mesh has no vertex positions";
    return false;
  }
  primitive.positions.reserve(vertices * 3);
  for (size_t i = 0; i < vertices; ++i) {
    const aiVector3D& p = mesh.mVertices[i];
    if (!Finite(p)) {
      error = "vertex " + std::to_string(i) + " of mesh '" + std::string(mesh.mName.C_Str()) +
              "' has a position that is not a finite number";
      return false;
    }
    primitive.positions.insert(primitive.positions.end(), {p.x, p.y, p.z});
  }
  if (mesh.mNormals != nullptr) {
    primitive.normals.reserve(vertices * 3);
    for (size_t i = 0; i < vertices; ++i) {
      aiVector3D n = mesh.mNormals[i];
      const float length = Finite(n) ? n.Length() : 0.0f;
      // A zero or broken normal (degenerate source triangles) gets the up vector: glTF asks
      // for unit normals.
      if (!(length > 1e-20f) || !std::isfinite(length)) n = aiVector3D(0.0f, 1.0f, 0.0f);
      else n /= length;
      primitive.normals.insert(primitive.normals.end(), {n.x, n.y, n.z});
    }
  }
  if (mesh.mTangents != nullptr && mesh.mBitangents != nullptr && mesh.mNormals != nullptr) {
    primitive.tangents.reserve(vertices * 4);
    for (size_t i = 0; i < vertices; ++i) {
      const aiVector3D n(primitive.normals[i * 3], primitive.normals[i * 3 + 1], primitive.normals[i * 3 + 2]);
      aiVector3D t = Finite(mesh.mTangents[i]) ? mesh.mTangents[i] : aiVector3D();
      t -= n * (n * t);  // orthogonal to the normal, as glTF asks
      float length = t.Length();
      if (!(length > 1e-20f) || !std::isfinite(length)) {
        t = std::fabs(n.x) < 0.9f ? aiVector3D(1.0f, 0.0f, 0.0f) : aiVector3D(0.0f, 0.0f, 1.0f);
        t -= n * (n * t);
        length = t.Length();
      }
      t /= length;
      const aiVector3D b = Finite(mesh.mBitangents[i]) ? mesh.mBitangents[i] : aiVector3D();
      const float handedness = ((n ^ t) * b) < 0.0f ? -1.0f : 1.0f;
      primitive.tangents.insert(primitive.tangents.end(), {t.x, t.y, t.z, handedness});
    }
  }
  std::vector<float>* uvs[2] = {&primitive.uv0, &primitive.uv1};
  for (unsigned set = 0; set < 2; ++set) {
    if (!mesh.HasTextureCoords(set)) continue;
    uvs[set]->reserve(vertices * 2);
    for (size_t i = 0; i < vertices; ++i) {
      AppendOrZero(*uvs[set], mesh.mTextureCoords[set][i].x);
      // Assimp's texture space has its origin at the bottom left, glTF's at the top left.
      AppendOrZero(*uvs[set], 1.0f - mesh.mTextureCoords[set][i].y);
    }
  }
  if (mesh.HasVertexColors(0)) {
    primitive.colors.reserve(vertices * 4);
    for (size_t i = 0; i < vertices; ++i) {
      const aiColor4D& c = mesh.mColors[0][i];
      for (float channel : {c.r, c.g, c.b, c.a}) {
        primitive.colors.push_back(std::isfinite(channel) ? std::clamp(channel, 0.0f, 1.0f) : 1.0f);
      }
    }
  }
  primitive.indices.reserve(static_cast<size_t>(mesh.mNumFaces) * 3);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) continue;  // points and lines of a mixed mesh
    for (unsigned k = 0; k < 3; ++k) {
      if (face.mIndices[k] >= vertices) {
        error = "triangle " + std::to_string(f) + " of mesh '" + std::string(mesh.mName.C_Str()) +
                "' uses vertex " + std::to_string(face.mIndices[k]) + " of " + std::to_string(vertices);
        return false;
      }
      primitive.indices.push_back(face.mIndices[k]);
    }
  }
  primitive.material = mesh.mMaterialIndex;
  return true;
}

bool HasExtension(const std::string& path, const char* extension) {
  const size_t length = std::strlen(extension);
  if (path.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = path[path.size() - length + i];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != extension[i]) return false;
  }
  return true;
}

void ReadTransform(const aiMatrix4x4& m, MeshNode& node) {
  // Assimp's matrices are row-major, glTF's column-major.
  for (unsigned row = 0; row < 4; ++row) {
    for (unsigned column = 0; column < 4; ++column) node.matrix[column * 4 + row] = m[row][column];
  }
  aiVector3D scaling, position;
  aiQuaternion rotation;
  m.Decompose(scaling, rotation, position);
  node.translation = {position.x, position.y, position.z};
  node.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
  node.scale = {scaling.x, scaling.y, scaling.z};
}

// The nodes as the importer gives them, each with the primitives of its meshes as one mesh;
// nodes that draw the same meshes share one. Walked without recursion: a file may nest deeply.
void ReadHierarchy(const aiScene& scene, const std::vector<int>& primitiveOf, MeshModel& model,
                   std::vector<const aiNode*>& sources) {
  if (scene.mRootNode == nullptr) return;
  std::map<std::vector<uint32_t>, int> meshOf;
  std::vector<std::pair<const aiNode*, int>> pending = {{scene.mRootNode, -1}};  // node, parent
  while (!pending.empty()) {
    const auto [source, parent] = pending.back();
    pending.pop_back();
    const uint32_t index = static_cast<uint32_t>(model.nodes.size());
    sources.push_back(source);
    model.nodes.emplace_back();
    MeshNode& node = model.nodes.back();
    node.name = source->mName.C_Str();
    ReadTransform(source->mTransformation, node);
    std::vector<uint32_t> primitives;
    for (unsigned k = 0; k < source->mNumMeshes; ++k) {
      const unsigned mesh = source->mMeshes[k];
      if (mesh < primitiveOf.size() && primitiveOf[mesh] >= 0) primitives.push_back(static_cast<uint32_t>(primitiveOf[mesh]));
    }
    if (!primitives.empty()) {
      auto [found, added] = meshOf.emplace(primitives, static_cast<int>(model.meshes.size()));
      if (added) model.meshes.push_back({source->mName.C_Str(), primitives});
      node.mesh = found->second;
    }
    if (parent < 0) model.roots.push_back(index);
    else model.nodes[static_cast<size_t>(parent)].children.push_back(index);
    for (unsigned c = source->mNumChildren; c-- > 0;) {
      if (source->mChildren[c] != nullptr) pending.emplace_back(source->mChildren[c], static_cast<int>(index));
    }
  }
}

std::string CleanImporterError(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text.empty() ? "the importer gave no reason" : ImporterErrorForUser(text);
}

}  // namespace

bool ImportModel(ModelFileSystem& files, const std::string& path, MeshModel& model, std::string& error) {
  // A dedicated reader where it is faster than the general one.
  if (HasExtension(path, ".obj")) return ReadObjModel(files, path, model, error);
  std::vector<std::string> messages;
  ImporterMessageCapture capture(messages);
  Assimp::Importer importer;
  importer.SetIOHandler(&files);
  // The importer deletes the handler it holds at its end; `files` is the caller's.
  struct HandlerGivenBack {
    Assimp::Importer& importer;
    ~HandlerGivenBack() { importer.SetIOHandler(nullptr); }
  } givenBack{importer};
  // Lines and points are removed by the importer itself; a model of nothing else is reported.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFile(
      path.c_str(), aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_SortByPType);
  auto failed = [&](std::string reason) {
    error = std::move(reason);
    return false;
  };
  if (scene == nullptr) {
    if (files.OverAllowance()) {
      return failed("the files of the model hold more than its memory estimate allows (key memory)");
    }
    for (const std::string& missing : files.FilesMissing()) {
      if (missing != path) return failed("cannot read " + missing + ", which the model refers to");
    }
    const std::string reason = CleanImporterError(importer.GetErrorString());
    // The reader ran into the memory limit of the import (claims the data did not back).
    if (reason == "std::bad_alloc") {
      return failed("importing the model needs more memory than its estimate within the converter's budget (key memory)");
    }
    return failed("cannot import the model: " + reason);
  }
  // A reader that drops what it cannot use says so only in its log: faces whose indices are out
  // of range would silently leave holes in the model.
  for (const std::string& message : messages) {
    if (message.find("out-of-range") != std::string::npos || message.find("out of range") != std::string::npos) {
      return failed("the model has triangles whose indices are out of range (" + CleanImporterError(message) + ")");
    }
  }
  // The first file missing is the one the model names (an OBJ importer then guesses others).
  if (!files.FilesMissing().empty()) {
    model.warnings.push_back("cannot read " + files.FilesMissing().front() + ", which the model refers to; it is left out");
  }

  MaterialReader materials(*scene, model);
  for (unsigned m = 0; m < scene->mNumMaterials; ++m) model.materials.push_back(materials.Read(*scene->mMaterials[m]));
  if (model.materials.empty()) model.materials.emplace_back();
  // Tangents are made only for meshes whose material has a normal map and that have none.
  bool needTangents = false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    const bool normalMap = mesh.mMaterialIndex < model.materials.size() &&
                           model.materials[mesh.mMaterialIndex].normalTexture.image >= 0;
    needTangents = needTangents || (normalMap && mesh.mTangents == nullptr && mesh.HasTextureCoords(0));
  }
  std::vector<bool> keepTangents(scene->mNumMeshes), keepNormals(scene->mNumMeshes);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    keepTangents[m] = scene->mMeshes[m]->mTangents != nullptr;
    keepNormals[m] = scene->mMeshes[m]->mNormals != nullptr;
  }
  if (needTangents) {
    scene = importer.ApplyPostProcessing(aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace);
    if (scene == nullptr) return failed("cannot import the model: " + CleanImporterError(importer.GetErrorString()));
  }

  std::vector<int> primitiveOf(scene->mNumMeshes, -1);
  std::vector<int> skinOf;  // per primitive
  const SkinReader skins(*scene);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    MeshPrimitive primitive;
    if (!ReadPrimitive(mesh, primitive, error)) return failed(error);
    if (primitive.indices.empty()) continue;
    if (primitive.material >= model.materials.size()) primitive.material = 0;
    const bool normalMap = model.materials[primitive.material].normalTexture.image >= 0;
    // The normals made for the tangents stay only where the normal map uses them.
    if (!keepTangents[m] && !normalMap) primitive.tangents.clear();
    if (!keepNormals[m] && !normalMap) primitive.normals.clear();
    // Readers of unindexed formats (OBJ, STL) give a vertex per triangle corner: merged here,
    // the model crosses to the converter's process and its passes at a fraction of the size.
    primitive.importedVertices = primitive.VertexCount();
    skinOf.push_back(skins.ReadWeights(mesh, m, primitive));
    ReadMorphTargets(mesh, primitive);
    DeduplicateVertices(primitive);
    primitiveOf[m] = static_cast<int>(model.primitives.size());
    model.primitives.push_back(std::move(primitive));
  }
  std::vector<const aiNode*> sources;
  ReadHierarchy(*scene, primitiveOf, model, sources);
  std::vector<std::string> names;
  for (const MeshNode& node : model.nodes) names.push_back(node.name);
  std::vector<bool> keptSkins;
  skins.Resolve(names, model, keptSkins);
  for (size_t p = 0; p < model.primitives.size(); ++p) {
    if (skinOf[p] >= 0 && !keptSkins[size_t(skinOf[p])]) {
      model.primitives[p].joints.clear();
      model.primitives[p].weights.clear();
      skinOf[p] = -1;
    }
  }
  // A node draws its mesh with the skin of the mesh's first skinned primitive.
  for (MeshNode& node : model.nodes) {
    if (node.mesh < 0) continue;
    for (uint32_t p : model.meshes[size_t(node.mesh)].primitives) {
      if (skinOf[p] >= 0) {
        node.skin = skinOf[p];
        break;
      }
    }
  }
  ReadAnimations(*scene, sources, model);
  if (model.primitives.empty()) {
    error = "the model holds no triangles";
    return false;
  }
  return true;
}
