#include "ModelSpace.h"

#include <utility>

namespace {

void TurnZUpToYUp(std::vector<float>& stream, size_t stride) {
  for (size_t i = 0; i + 2 < stream.size(); i += stride) {
    const float y = stream[i + 1];
    stream[i + 1] = stream[i + 2];
    stream[i + 2] = -y;
  }
}

}  // namespace

void ApplyModelSpace(MeshModel& model, float scale, UpAxis upAxis) {
  for (MeshPrimitive& primitive : model.primitives) {
    if (scale != 1.0f) {
      for (float& value : primitive.positions) value *= scale;
    }
    if (upAxis == UpAxis::Z) {
      // A rotation keeps the winding and the tangents' handedness.
      TurnZUpToYUp(primitive.positions, 3);
      TurnZUpToYUp(primitive.normals, 3);
      TurnZUpToYUp(primitive.tangents, 4);
    }
  }
}
