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

// Drops the nodes no root reaches, the meshes no node draws and the primitives no mesh uses,
// renumbering what stays in the order it had.
void DropUnused(MeshModel& model) {
  std::vector<int> nodeIndex(model.nodes.size(), -1);
  std::vector<uint32_t> order;
  std::vector<uint32_t> pending(model.roots.rbegin(), model.roots.rend());
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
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
  model.nodes = std::move(nodes);
  model.meshes = std::move(meshes);
  model.primitives = std::move(primitives);
}

// The streams a primitive has, as merged primitives must share them.
std::tuple<uint32_t, bool, bool, bool, bool, bool> MergeKey(const MeshPrimitive& p) {
  return {p.material, p.normals.empty(), p.tangents.empty(), p.uv0.empty(), p.uv1.empty(), p.colors.empty()};
}

void Append(MeshPrimitive& into, const MeshPrimitive& from) {
  const uint32_t base = uint32_t(into.VertexCount());
  for (auto [to, source] : {std::pair{&into.positions, &from.positions}, {&into.normals, &from.normals},
                            {&into.tangents, &from.tangents}, {&into.uv0, &from.uv0}, {&into.uv1, &from.uv1},
                            {&into.colors, &from.colors}}) {
    to->insert(to->end(), source->begin(), source->end());
  }
  for (uint32_t index : from.indices) into.indices.push_back(base + index);
  into.importedVertices += from.importedVertices;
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
  // glTF's meshes hold at least one primitive.
  for (MeshNode& node : model.nodes) {
    if (node.mesh >= 0 && model.meshes[size_t(node.mesh)].primitives.empty()) node.mesh = -1;
  }
  DropUnused(model);
  return true;
}

void SimplifyHierarchy(MeshModel& model) {
  std::vector<size_t> users = MeshUsers(model);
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
    std::vector<uint32_t> kept;
    for (uint32_t c : parent.children) {
      const MeshNode& child = model.nodes[c];
      const bool plain = child.children.empty() && IsIdentity(child) && child.mesh >= 0 && users[size_t(child.mesh)] == 1;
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
    std::map<std::tuple<uint32_t, bool, bool, bool, bool, bool>, uint32_t> byMaterial;
    for (uint32_t p : model.meshes[m].primitives) {
      if (primitiveUsers[p] != 1) {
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
