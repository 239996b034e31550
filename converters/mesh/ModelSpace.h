// The output's space: glTF is Y-up, in metres; a source in other units or Z-up is brought there.
#pragma once

#include "MeshModel.h"
#include "MeshPreset.h"

/// Multiplies positions by `scale` and, for a Z-up source, turns the model so its up axis is Y
/// (x, y, z) -> (x, z, -y); normals and tangents turn with it.
void ApplyModelSpace(MeshModel& model, float scale, UpAxis upAxis);
