#include "ModelHierarchy.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// How many nodes draw each mesh, and how many meshes use each primitive.
std::vector<size_t> MeshUsers(const MeshModel& model) {
  std::vector<size_t> users(model.meshes.size(), 0);
  for (const MeshNode& node : model.nodes) {
    if (node.mesh >= 0) ++users[size_t(node.mesh)];
  }
  return users;
}

// Drops the nodes neither a root nor a skin reaches, the meshes no node draws and the primitives
// no mesh uses, renumbering what stays in the order it had; animation channels of dropped
// nodes go with them.
void DropUnused(MeshModel& model) {
  std::vector<int> nodeIndex(model.nodes.size(), -1);
  std::vector<uint32_t> order;
  std::vector<uint32_t> pending(model.roots.rbegin(), model.roots.rend());
  for (const MeshSkin& skin : model.skins) pending.insert(pending.end(), skin.joints.begin(), skin.joints.end());
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    if (nodeIndex[node] == 0) continue;
    nodeIndex[node] = 0;
    order.push_back(node);
    const std::vector<uint32_t>& children = model.nodes[node].children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i) nodeIndex[order[i]] = int(i);

  std::vector<int> meshIndex(model.meshes.size(), -1);
  std::vector<int> primitiveIndex(model.primitives.size(), -1);
  std::vector<MeshGroup> meshes;
  std::vector<MeshPrimitive> primitives;
  std::vector<MeshNode> nodes;
  for (uint32_t old : order) {
    MeshNode node = std::move(model.nodes[old]);
    for (uint32_t& child : node.children) child = uint32_t(nodeIndex[child]);
    if (node.mesh >= 0) {
      int& mesh = meshIndex[size_t(node.mesh)];
      if (mesh < 0) {
        mesh = int(meshes.size());
        MeshGroup group = std::move(model.meshes[size_t(node.mesh)]);
        for (uint32_t& p : group.primitives) {
          int& primitive = primitiveIndex[p];
          if (primitive < 0) {
            primitive = int(primitives.size());
            primitives.push_back(std::move(model.primitives[p]));
          }
          p = uint32_t(primitive);
        }
        meshes.push_back(std::move(group));
      }
      node.mesh = mesh;
    }
    nodes.push_back(std::move(node));
  }
  for (uint32_t& root : model.roots) root = uint32_t(nodeIndex[root]);
  for (MeshSkin& skin : model.skins) {
    for (uint32_t& joint : skin.joints) joint = uint32_t(nodeIndex[joint]);
  }
  for (MeshAnimation& animation : model.animations) {
    std::vector<MeshChannel> kept;
    for (MeshChannel& channel : animation.channels) {
      if (nodeIndex[channel.node] < 0) continue;
      channel.node = uint32_t(nodeIndex[channel.node]);
      kept.push_back(std::move(channel));
    }
    animation.channels = std::move(kept);
  }
  model.animations.erase(std::remove_if(model.animations.begin(), model.animations.end(),
                                        [](const MeshAnimation& animation) { return animation.channels.empty(); }),
                         model.animations.end());
  model.nodes = std::move(nodes);
  model.meshes = std::move(meshes);
  model.primitives = std::move(primitives);
}

// The streams a primitive has, as merged primitives must share them.
using MergeKeyType = std::tuple<uint32_t, bool, bool, bool, bool, bool, bool>;
MergeKeyType MergeKey(const MeshPrimitive& p) {
  return {p.material, p.normals.empty(), p.tangents.empty(), p.uv0.empty(), p.uv1.empty(), p.colors.empty(), p.joints.empty()};
}

// Nodes whose place an animation, a skin or morph weights refer to: they are kept as they are.
std::vector<bool> PinnedNodes(const MeshModel& model) {
  std::vector<bool> pinned(model.nodes.size(), false);
  for (const MeshSkin& skin : model.skins) {
    for (uint32_t joint : skin.joints) pinned[joint] = true;
  }
  for (const MeshAnimation& animation : model.animations) {
    for (const MeshChannel& channel : animation.channels) pinned[channel.node] = true;
  }
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const MeshNode& node = model.nodes[n];
    if (node.skin >= 0 || !node.weights.empty()) pinned[n] = true;
    if (node.mesh < 0) continue;
    for (uint32_t p : model.meshes[size_t(node.mesh)].primitives) {
      if (!model.primitives[p].targets.empty() || !model.primitives[p].joints.empty()) pinned[n] = true;
    }
  }
  return pinned;
}

void Append(MeshPrimitive& into, const MeshPrimitive& from) {
  const uint32_t base = uint32_t(into.VertexCount());
  for (auto [to, source] : {std::pair{&into.positions, &from.positions}, {&into.normals, &from.normals},
                            {&into.tangents, &from.tangents}, {&into.uv0, &from.uv0}, {&into.uv1, &from.uv1},
                            {&into.colors, &from.colors}, {&into.weights, &from.weights}}) {
    to->insert(to->end(), source->begin(), source->end());
  }
  into.joints.insert(into.joints.end(), from.joints.begin(), from.joints.end());
  for (uint32_t index : from.indices) into.indices.push_back(base + index);
  into.importedVertices += from.importedVertices;
}

bool Fail(std::string& error, std::string reason) {
  error = std::move(reason);
  return false;
}

// Skins, weights, morph targets and animations refer to what exists and hold whole values.
bool CheckMotion(MeshModel& model, std::string& error) {
  for (const MeshSkin& skin : model.skins) {
    if (skin.inverseBindMatrices.size() != skin.joints.size() * 16 || skin.joints.empty() || skin.joints.size() > 65535) {
      return Fail(error, "a skin of the model has no joints or not one inverse bind matrix per joint");
    }
    for (uint32_t joint : skin.joints) {
      if (joint >= model.nodes.size()) return Fail(error, "a skin of the model names a joint that is no node");
    }
  }
  for (const MeshPrimitive& p : model.primitives) {
    const size_t vertices = p.VertexCount();
    if (p.joints.size() != p.weights.size() || (!p.joints.empty() && p.joints.size() != vertices * 4)) {
      return Fail(error, "a primitive of the model has not four joints and weights per vertex");
    }
    for (const MeshMorphTarget& target : p.targets) {
      if (target.positions.size() != vertices * 3 || (!target.normals.empty() && target.normals.size() != vertices * 3) ||
          (!target.tangents.empty() && target.tangents.size() != vertices * 3)) {
        return Fail(error, "a morph target of the model has not one value per vertex");
      }
    }
  }
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    MeshNode& node = model.nodes[n];
    if (node.skin >= int(model.skins.size())) return Fail(error, "node " + std::to_string(n) + " uses a skin that does not exist");
    if (node.mesh < 0) continue;
    MeshGroup& mesh = model.meshes[size_t(node.mesh)];
    size_t targets = ~size_t(0);
    bool sameTargets = true;
    for (uint32_t p : mesh.primitives) {
      MeshPrimitive& primitive = model.primitives[p];
      if (targets != ~size_t(0) && primitive.targets.size() != targets) sameTargets = false;
      targets = primitive.targets.size();
      // A mesh with joints drawn without a skin is drawn in its bind pose.
      if (node.skin < 0) {
        primitive.joints.clear();
        primitive.weights.clear();
        continue;
      }
      const size_t joints = model.skins[size_t(node.skin)].joints.size();
      if (std::any_of(primitive.joints.begin(), primitive.joints.end(), [&](uint16_t joint) { return joint >= joints; })) {
        return Fail(error, "a vertex of the model follows a joint its skin does not have");
      }
    }
    // glTF numbers the targets per mesh: its primitives must have as many.
    if (!sameTargets) {
      for (uint32_t p : mesh.primitives) model.primitives[p].targets.clear();
      node.weights.clear();
      model.warnings.push_back("the morph targets of mesh '" + mesh.name + "' dropped (its parts have different numbers of them)");
    }
    if (!node.weights.empty() && node.weights.size() != (targets == ~size_t(0) ? 0 : targets)) node.weights.clear();
  }
  auto targetsOf = [&](uint32_t n) -> size_t {
    const MeshNode& node = model.nodes[n];
    if (node.mesh < 0 || model.meshes[size_t(node.mesh)].primitives.empty()) return 0;
    return model.primitives[model.meshes[size_t(node.mesh)].primitives[0]].targets.size();
  };
  for (MeshAnimation& animation : model.animations) {
    for (const MeshChannel& channel : animation.channels) {
      if (channel.node >= model.nodes.size() || channel.path > MeshChannel::Path::Weights) {
        return Fail(error, "an animation of the model moves a node that does not exist");
      }
    }
    // Weights of targets that were dropped animate nothing.
    std::erase_if(animation.channels, [&](const MeshChannel& channel) {
      return channel.path == MeshChannel::Path::Weights && targetsOf(channel.node) == 0;
    });
    for (const MeshChannel& channel : animation.channels) {
      const size_t components = channel.path == MeshChannel::Path::Weights ? targetsOf(channel.node)
                                : channel.path == MeshChannel::Path::Rotation ? 4 : 3;
      bool rising = true;
      for (size_t k = 1; k < channel.times.size(); ++k) rising = rising && channel.times[k] > channel.times[k - 1];
      if (components == 0 || channel.times.empty() || !rising || channel.values.size() != channel.times.size() * components) {
        return Fail(error, "an animation of the model has keys that do not match its values or do not follow in time");
      }
    }
  }
  return true;
}

}  // namespace

bool IsIdentity(const MeshNode& node) { return node.matrix == MeshNode().matrix; }

bool CheckHierarchy(MeshModel& model, std::string& error) {
  if (model.nodes.empty()) {
    MeshGroup all;
    for (size_t p = 0; p < model.primitives.size(); ++p) all.primitives.push_back(uint32_t(p));
    model.meshes = {std::move(all)};
    model.nodes = {MeshNode()};
    model.nodes[0].mesh = 0;
    model.roots = {0};
  }
  // Every node reached at most once from the roots: a tree (or a forest), never a cycle.
  std::vector<bool> reached(model.nodes.size(), false);
  std::vector<uint32_t> pending = model.roots;
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    if (node >= model.nodes.size() || reached[node]) {
      error = "the model's node hierarchy is not a tree (node " + std::to_string(node) + ")";
      return false;
    }
    reached[node] = true;
    const MeshNode& entry = model.nodes[node];
    if (entry.mesh >= 0 && size_t(entry.mesh) >= model.meshes.size()) {
      error = "node " + std::to_string(node) + " draws a mesh that does not exist";
      return false;
    }
    pending.insert(pending.end(), entry.children.begin(), entry.children.end());
  }
  for (const MeshGroup& mesh : model.meshes) {
    for (uint32_t p : mesh.primitives) {
      if (p >= model.primitives.size()) {
        error = "a mesh draws a primitive that does not exist";
        return false;
      }
    }
  }
  if (!CheckMotion(model, error)) return false;
  // glTF's meshes hold at least one primitive.
  for (MeshNode& node : model.nodes) {
    if (node.mesh >= 0 && model.meshes[size_t(node.mesh)].primitives.empty()) node.mesh = -1;
  }
  DropUnused(model);
  return true;
}

void SimplifyHierarchy(MeshModel& model) {
  std::vector<size_t> users = MeshUsers(model);
  const std::vector<bool> pinned = PinnedNodes(model);
  // Children before their parents, so a chain of plain nodes folds from its leaf up.
  std::vector<uint32_t> order, pending = model.roots;
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    order.push_back(node);
    pending.insert(pending.end(), model.nodes[node].children.begin(), model.nodes[node].children.end());
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    MeshNode& parent = model.nodes[*it];
    if (pinned[*it]) continue;
    std::vector<uint32_t> kept;
    for (uint32_t c : parent.children) {
      const MeshNode& child = model.nodes[c];
      const bool plain = child.children.empty() && IsIdentity(child) && child.mesh >= 0 && users[size_t(child.mesh)] == 1 &&
                         !pinned[c];
      if (plain && parent.mesh < 0) {
        parent.mesh = child.mesh;
        users[size_t(child.mesh)] = 1;
      } else if (plain && users[size_t(parent.mesh)] == 1) {
        std::vector<uint32_t>& into = model.meshes[size_t(parent.mesh)].primitives;
        const std::vector<uint32_t>& from = model.meshes[size_t(child.mesh)].primitives;
        into.insert(into.end(), from.begin(), from.end());
        users[size_t(child.mesh)] = 0;
      } else {
        kept.push_back(c);
        continue;
      }
      model.nodes[c].mesh = -1;
    }
    parent.children = std::move(kept);
  }

  // A primitive used by one mesh alone can be merged into another of that mesh.
  std::vector<size_t> primitiveUsers(model.primitives.size(), 0);
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    if (users[m] == 0) continue;
    for (uint32_t p : model.meshes[m].primitives) ++primitiveUsers[p];
  }
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    if (users[m] == 0) continue;
    std::vector<uint32_t> kept;
    std::map<MergeKeyType, uint32_t> byMaterial;
    for (uint32_t p : model.meshes[m].primitives) {
      // Morph targets are numbered per primitive: such primitives stay as they are.
      if (primitiveUsers[p] != 1 || !model.primitives[p].targets.empty()) {
        kept.push_back(p);
        continue;
      }
      auto [found, added] = byMaterial.emplace(MergeKey(model.primitives[p]), p);
      if (added) {
        kept.push_back(p);
      } else {
        Append(model.primitives[found->second], model.primitives[p]);
        model.primitives[p] = MeshPrimitive();
      }
    }
    model.meshes[m].primitives = std::move(kept);
  }
  DropUnused(model);
}
