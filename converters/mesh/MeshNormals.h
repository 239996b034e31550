// Normals for a primitive that has none.
#pragma once

#include "MeshModel.h"

/// Smooth normals: at each position the area-weighted sum of the normals of the triangles around
/// it, shared by every vertex at that position (an OBJ's corners of one point smooth together);
/// where the triangles cancel out or are degenerate, the up vector.
void GenerateNormals(MeshPrimitive& primitive);
