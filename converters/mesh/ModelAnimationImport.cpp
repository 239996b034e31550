#include "ModelAnimationImport.h"

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

std::vector<float> ColumnMajor(const aiMatrix4x4& m) {
  std::vector<float> values(16);
  for (unsigned row = 0; row < 4; ++row) {
    for (unsigned column = 0; column < 4; ++column) values[column * 4 + row] = m[row][column];
  }
  return values;
}

bool NearlyEqual(const float* a, const float* b) {
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-5f * std::max(1.0f, std::fabs(a[i]))) return false;
  }
  return true;
}

bool Finite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Keys of one channel, in seconds; a key not after the one before is left out.
template <typename Key, typename Value>
void AddKeys(const Key* keys, unsigned count, double ticksPerSecond, MeshChannel& channel, Value value) {
  for (unsigned k = 0; k < count; ++k) {
    const float time = float(keys[k].mTime / ticksPerSecond);
    if (!std::isfinite(time) || (!channel.times.empty() && !(time > channel.times.back()))) continue;
    channel.times.push_back(time);
    value(keys[k], channel.values);
  }
}

}  // namespace

SkinReader::SkinReader(const aiScene& scene) : skinOf(scene.mNumMeshes, -1), jointOf(scene.mNumMeshes) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    if (mesh.mNumBones == 0 || mesh.mBones == nullptr) continue;
    std::vector<std::vector<float>> matrices;
    for (unsigned b = 0; b < mesh.mNumBones; ++b) matrices.push_back(ColumnMajor(mesh.mBones[b]->mOffsetMatrix));
    // The first skin none of whose bones this mesh binds differently.
    size_t chosen = skins.size();
    for (size_t s = 0; s < skins.size() && chosen == skins.size(); ++s) {
      bool fits = true;
      for (unsigned b = 0; b < mesh.mNumBones && fits; ++b) {
        const auto found = std::find(skins[s].names.begin(), skins[s].names.end(), mesh.mBones[b]->mName.C_Str());
        if (found != skins[s].names.end()) {
          fits = NearlyEqual(&skins[s].matrices[size_t(found - skins[s].names.begin()) * 16], matrices[b].data());
        }
      }
      if (fits) chosen = s;
    }
    if (chosen == skins.size()) skins.emplace_back();
    Skin& skin = skins[chosen];
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
      const std::string name = mesh.mBones[b]->mName.C_Str();
      auto found = std::find(skin.names.begin(), skin.names.end(), name);
      if (found == skin.names.end()) {
        skin.names.push_back(name);
        skin.matrices.insert(skin.matrices.end(), matrices[b].begin(), matrices[b].end());
        found = skin.names.end() - 1;
      }
      jointOf[m].push_back(uint16_t(std::min<size_t>(size_t(found - skin.names.begin()), 65535)));
    }
    skinOf[m] = int(chosen);
  }
}

int SkinReader::ReadWeights(const aiMesh& mesh, unsigned meshIndex, MeshPrimitive& primitive) const {
  if (meshIndex >= skinOf.size() || skinOf[meshIndex] < 0) return -1;
  const size_t vertices = mesh.mNumVertices;
  // The four strongest influences of each vertex.
  std::vector<std::array<std::pair<float, uint16_t>, 4>> strongest(vertices);
  for (auto& slots : strongest) slots.fill({0.0f, uint16_t(0)});
  for (unsigned b = 0; b < mesh.mNumBones; ++b) {
    const aiBone& bone = *mesh.mBones[b];
    for (unsigned w = 0; w < bone.mNumWeights; ++w) {
      const aiVertexWeight& weight = bone.mWeights[w];
      if (weight.mVertexId >= vertices || !(weight.mWeight > 0.0f) || !std::isfinite(weight.mWeight)) continue;
      auto& slots = strongest[weight.mVertexId];
      auto weakest = std::min_element(slots.begin(), slots.end());
      if (weight.mWeight > weakest->first) *weakest = {weight.mWeight, jointOf[meshIndex][b]};
    }
  }
  primitive.joints.assign(vertices * 4, 0);
  primitive.weights.assign(vertices * 4, 0.0f);
  for (size_t v = 0; v < vertices; ++v) {
    auto& slots = strongest[v];
    std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    float sum = 0.0f;
    for (const auto& slot : slots) sum += slot.first;
    // A vertex no bone moves follows the skin's first joint: glTF's weights always sum to 1.
    if (!(sum > 0.0f)) slots[0] = {sum = 1.0f, uint16_t(0)};
    for (size_t k = 0; k < 4; ++k) {
      primitive.joints[v * 4 + k] = slots[k].first > 0.0f ? slots[k].second : 0;
      primitive.weights[v * 4 + k] = slots[k].first / sum;
    }
  }
  return skinOf[meshIndex];
}

void SkinReader::Resolve(const std::vector<std::string>& nodeNames, MeshModel& model, std::vector<bool>& kept) const {
  std::map<std::string, uint32_t> nodeOf;
  for (size_t n = nodeNames.size(); n-- > 0;) nodeOf[nodeNames[n]] = uint32_t(n);  // the first of a name
  kept.assign(skins.size(), true);
  for (size_t s = 0; s < skins.size(); ++s) {
    MeshSkin skin;
    for (const std::string& name : skins[s].names) {
      const auto found = nodeOf.find(name);
      if (found == nodeOf.end()) {
        model.warnings.push_back("a skin whose bone '" + name + "' is no node was dropped (bind pose kept)");
        kept[s] = false;
        break;
      }
      skin.joints.push_back(found->second);
    }
    skin.inverseBindMatrices = skins[s].matrices;
    if (!Finite(skin.inverseBindMatrices)) {
      model.warnings.push_back("a skin with an inverse bind matrix that is not finite was dropped (bind pose kept)");
      kept[s] = false;
    }
    model.skins.push_back(kept[s] ? std::move(skin) : MeshSkin());
  }
}

void ReadMorphTargets(const aiMesh& mesh, MeshPrimitive& primitive) {
  if (mesh.mNumAnimMeshes == 0 || mesh.mAnimMeshes == nullptr) return;
  const size_t vertices = mesh.mNumVertices;
  for (unsigned t = 0; t < mesh.mNumAnimMeshes; ++t) {
    const aiAnimMesh& source = *mesh.mAnimMeshes[t];
    MeshMorphTarget target;
    const bool matches = source.mNumVertices == vertices;
    // A target the base's vertices do not match is kept as no change, so the targets keep
    // their numbers (animations name them by index).
    target.positions.assign(vertices * 3, 0.0f);
    for (size_t v = 0; matches && source.mVertices != nullptr && v < vertices; ++v) {
      const aiVector3D d = source.mVertices[v] - mesh.mVertices[v];
      if (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) {
        target.positions[v * 3] = d.x, target.positions[v * 3 + 1] = d.y, target.positions[v * 3 + 2] = d.z;
      }
    }
    if (matches && source.mNormals != nullptr && mesh.mNormals != nullptr) {
      target.normals.assign(vertices * 3, 0.0f);
      for (size_t v = 0; v < vertices; ++v) {
        const aiVector3D d = source.mNormals[v] - mesh.mNormals[v];
        if (std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) {
          target.normals[v * 3] = d.x, target.normals[v * 3 + 1] = d.y, target.normals[v * 3 + 2] = d.z;
        }
      }
    }
    primitive.targets.push_back(std::move(target));
  }
}

void ReadAnimations(const aiScene& scene, const std::vector<const aiNode*>& sources, MeshModel& model) {
  std::map<std::string, uint32_t> nodeOf;
  for (size_t n = sources.size(); n-- > 0;) nodeOf[sources[n]->mName.C_Str()] = uint32_t(n);
  size_t missing = 0;
  for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
    const aiAnimation& source = *scene.mAnimations[a];
    const double ticksPerSecond = source.mTicksPerSecond > 0.0 ? source.mTicksPerSecond : 25.0;
    MeshAnimation animation;
    animation.name = source.mName.C_Str();
    for (unsigned c = 0; c < source.mNumChannels; ++c) {
      const aiNodeAnim& track = *source.mChannels[c];
      const auto found = nodeOf.find(track.mNodeName.C_Str());
      if (found == nodeOf.end()) {
        ++missing;
        continue;
      }
      MeshChannel translation, rotation, scale;
      translation.path = MeshChannel::Path::Translation;
      rotation.path = MeshChannel::Path::Rotation;
      scale.path = MeshChannel::Path::Scale;
      AddKeys(track.mPositionKeys, track.mNumPositionKeys, ticksPerSecond, translation, [](const aiVectorKey& key, std::vector<float>& values) {
        values.insert(values.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
      });
      AddKeys(track.mRotationKeys, track.mNumRotationKeys, ticksPerSecond, rotation, [](const aiQuatKey& key, std::vector<float>& values) {
        aiQuaternion q = key.mValue;
        q.Normalize();
        values.insert(values.end(), {q.x, q.y, q.z, q.w});
      });
      AddKeys(track.mScalingKeys, track.mNumScalingKeys, ticksPerSecond, scale, [](const aiVectorKey& key, std::vector<float>& values) {
        values.insert(values.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
      });
      for (MeshChannel* channel : {&translation, &rotation, &scale}) {
        if (channel->times.empty() || !Finite(channel->values)) continue;
        channel->node = found->second;
        animation.channels.push_back(std::move(*channel));
      }
    }
    for (unsigned c = 0; c < source.mNumMorphMeshChannels; ++c) {
      const aiMeshMorphAnim& track = *source.mMorphMeshChannels[c];
      // Assimp names a morph channel after its node, with the mesh's number after a '*'.
      std::string name = track.mName.C_Str();
      name = name.substr(0, name.find('*'));
      const auto found = nodeOf.find(name);
      const MeshNode* node = found != nodeOf.end() ? &model.nodes[found->second] : nullptr;
      size_t targets = 0;
      if (node != nullptr && node->mesh >= 0) {
        for (uint32_t p : model.meshes[size_t(node->mesh)].primitives) targets = std::max(targets, model.primitives[p].targets.size());
      }
      if (targets == 0) {
        ++missing;
        continue;
      }
      MeshChannel weights;
      weights.path = MeshChannel::Path::Weights;
      weights.node = found->second;
      AddKeys(track.mKeys, track.mNumKeys, ticksPerSecond, weights, [&](const aiMeshMorphKey& key, std::vector<float>& values) {
        const size_t at = values.size();
        values.resize(at + targets, 0.0f);
        for (unsigned k = 0; k < key.mNumValuesAndWeights; ++k) {
          if (key.mValues[k] < targets) values[at + key.mValues[k]] = float(key.mWeights[k]);
        }
      });
      // One channel of weights per node: glTF animates the node's weights as a whole.
      const bool twice = std::any_of(animation.channels.begin(), animation.channels.end(), [&](const MeshChannel& other) {
        return other.node == weights.node && other.path == MeshChannel::Path::Weights;
      });
      if (!weights.times.empty() && Finite(weights.values) && !twice) animation.channels.push_back(std::move(weights));
    }
    if (!animation.channels.empty()) model.animations.push_back(std::move(animation));
  }
  if (missing != 0) {
    model.warnings.push_back(std::to_string(missing) + " animation channel" + (missing == 1 ? "" : "s") +
                             " of nodes that are not in the model dropped");
  }
}
