// A model as the converter holds it between import and output: triangle lists with their vertex
// streams, the materials they use and the images those name, and the node hierarchy that places
// them. Plain data, so every stage is a function over it that a test can feed directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// A morph target of a primitive: per vertex, what it adds to the base (empty: nothing).
struct MeshMorphTarget {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // x, y, z per vertex, or empty
  std::vector<float> tangents;   // x, y, z per vertex, or empty
};

struct MeshPrimitive {
  uint32_t material = 0;          // index into MeshModel::materials
  std::vector<float> positions;   // x, y, z per vertex
  std::vector<float> normals;     // x, y, z per vertex, or empty
  std::vector<float> tangents;    // x, y, z, w (handedness) per vertex, or empty
  std::vector<float> uv0;         // u, v per vertex, or empty
  std::vector<float> uv1;         // u, v per vertex, or empty
  std::vector<float> colors;      // r, g, b, a per vertex, or empty
  std::vector<uint32_t> indices;  // three per triangle
  size_t importedVertices = 0;    // as the importer gave them, before deduplication
  // Skinning: four joints (indices into the skin of the node that draws it) and four weights
  // (summing to 1) per vertex, or both empty.
  std::vector<uint16_t> joints;
  std::vector<float> weights;
  std::vector<MeshMorphTarget> targets;

  size_t VertexCount() const { return positions.size() / 3; }
  size_t TriangleCount() const { return indices.size() / 3; }
};

/// An image a material samples: a file beside the model (uri relative to the model's folder,
/// with "/" separators) or bytes the model embeds (PNG or JPEG).
struct MeshImage {
  std::string uri;
  std::vector<uint8_t> embedded;
  std::string mimeType;  // of the embedded bytes
};

struct MeshTextureSlot {
  enum class Wrap : uint8_t { Repeat, Clamp, Mirror };
  int image = -1;  // index into MeshModel::images, -1 for none
  uint32_t uvSet = 0;
  Wrap wrapU = Wrap::Repeat, wrapV = Wrap::Repeat;  // beyond [0, 1]
};

struct MeshMaterial {
  std::string name;
  std::array<float, 4> baseColor = {1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 0.0f;  // the glTF default of 1 makes untextured imports look black
  float roughness = 1.0f;
  std::array<float, 3> emissive = {0.0f, 0.0f, 0.0f};
  bool doubleSided = false;
  bool blend = false;  // alpha blending: a base colour alpha below 1
  bool unlit = false;  // drawn without lighting (KHR_materials_unlit): needs no normals
  MeshTextureSlot baseColorTexture, metallicRoughnessTexture, normalTexture, occlusionTexture,
      emissiveTexture;
};

/// A mesh as glTF has it: the primitives one node draws together.
struct MeshGroup {
  std::string name;
  std::vector<uint32_t> primitives;  // indices into MeshModel::primitives
};

/// A node of the hierarchy: its transform relative to its parent, its children, its mesh.
struct MeshNode {
  std::string name;
  // Column-major, as glTF stores it; the same transform as translation * rotation * scale where
  // the importer could decompose it.
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 3> translation = {0.0f, 0.0f, 0.0f};
  std::array<float, 4> rotation = {0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
  std::array<float, 3> scale = {1.0f, 1.0f, 1.0f};
  std::vector<uint32_t> children;  // indices into MeshModel::nodes
  int mesh = -1;                   // index into MeshModel::meshes, -1 for none
  int skin = -1;                   // index into MeshModel::skins, -1 for none
  std::vector<float> weights;      // the morph targets' weights when not animated, or empty
};

/// The joints a skinned mesh follows, with the inverse bind matrix of each (column-major).
struct MeshSkin {
  std::vector<uint32_t> joints;            // indices into MeshModel::nodes
  std::vector<float> inverseBindMatrices;  // 16 per joint
};

/// One animated property of a node: key times in seconds (rising) and a value per key
/// (translation x, y, z; rotation x, y, z, w; scale x, y, z; or one weight per morph target).
struct MeshChannel {
  enum class Path : uint8_t { Translation, Rotation, Scale, Weights };
  uint32_t node = 0;  // index into MeshModel::nodes
  Path path = Path::Translation;
  bool step = false;  // values held until the next key, not interpolated
  std::vector<float> times;
  std::vector<float> values;
};

struct MeshAnimation {
  std::string name;
  std::vector<MeshChannel> channels;
};

struct MeshModel {
  std::vector<MeshPrimitive> primitives;
  // The hierarchy: `roots` are the scene's nodes. Empty `nodes`: one node drawing every
  // primitive as one mesh (a model without a hierarchy of its own).
  std::vector<MeshGroup> meshes;
  std::vector<MeshNode> nodes;
  std::vector<uint32_t> roots;
  std::vector<MeshSkin> skins;
  std::vector<MeshAnimation> animations;
  std::vector<MeshMaterial> materials;
  std::vector<MeshImage> images;
  std::vector<std::string> warnings;  // what the import left out, for the log
};
