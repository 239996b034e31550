// The output's space: glTF is Y-up, in metres; a source in other units or Z-up is brought there.
#pragma once

#include "MeshModel.h"
#include "MeshPreset.h"

/// Scales the model by `scale` and, for a Z-up source, turns it so its up axis is Y
/// ((x, y, z) -> (x, z, -y)): a root node of that transform above the model's roots, so the
/// hierarchy and its transforms stay as the source has them. Nothing for scale 1 and Y-up.
/// The model has its hierarchy (CheckHierarchy).
void ApplyModelSpace(MeshModel& model, float scale, UpAxis upAxis);
