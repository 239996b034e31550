// What moves a model, read from Assimp's scene: skins (bones, their inverse bind matrices and
// the vertices' weights), morph targets and animations of the nodes. Kept with the hierarchy.
#pragma once

#include <string>
#include <vector>

#include "MeshModel.h"

struct aiMesh;
struct aiNode;
struct aiScene;

/// The skins of the scene's meshes: a mesh's bones join a skin whose bones they match (same
/// name, same inverse bind matrix), else start one of their own.
class SkinReader {
 public:
  explicit SkinReader(const aiScene& scene);

  /// The primitive's joints and weights (the four strongest influences, summing to 1) from
  /// `mesh`'s bones; its skin, or -1 when it has none.
  int ReadWeights(const aiMesh& mesh, unsigned meshIndex, MeshPrimitive& primitive) const;
  /// The skins, their joints named by the node names `nodeNames` (index order). A skin whose
  /// bone names no node is dropped: false for that skin in `kept`, with a warning.
  void Resolve(const std::vector<std::string>& nodeNames, MeshModel& model, std::vector<bool>& kept) const;

 private:
  struct Skin {
    std::vector<std::string> names;
    std::vector<float> matrices;  // 16 per joint, column-major
  };
  std::vector<Skin> skins;
  std::vector<int> skinOf;                      // per scene mesh
  std::vector<std::vector<uint16_t>> jointOf;   // per scene mesh: bone -> joint of its skin
};

/// Morph targets of `mesh` as deltas from its base (Assimp gives whole positions).
void ReadMorphTargets(const aiMesh& mesh, MeshPrimitive& primitive);

/// The scene's animations over `model`'s nodes (`sources[i]` is node i's scene node). Channels
/// of nodes not found, and keys that do not follow their predecessor in time, are left out;
/// what was left out goes to `model.warnings`.
void ReadAnimations(const aiScene& scene, const std::vector<const aiNode*>& sources, MeshModel& model);
