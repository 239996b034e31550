#include "ModelSpace.h"

#include <cmath>

void ApplyModelSpace(MeshModel& model, float scale, UpAxis upAxis) {
  if (scale == 1.0f && upAxis == UpAxis::Y) return;
  MeshNode space;
  space.scale = {scale, scale, scale};
  space.matrix = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1};
  if (upAxis == UpAxis::Z) {
    // A quarter turn about X: a rotation keeps the winding and the tangents' handedness.
    const float half = float(std::sqrt(0.5));
    space.rotation = {-half, 0.0f, 0.0f, half};
    // Columns: x stays, y becomes -z, z becomes y.
    space.matrix = {scale, 0, 0, 0, 0, 0, -scale, 0, 0, scale, 0, 0, 0, 0, 0, 1};
  }
  space.children = std::move(model.roots);
  model.roots = {uint32_t(model.nodes.size())};
  model.nodes.push_back(std::move(space));
}
