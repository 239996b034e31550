// Tangents for a primitive that has normals and UVs but no tangents, for readers that give
// none where a material has a normal map.
#pragma once

#include "MeshModel.h"

/// Per vertex the sum of its triangles' UV directions (the u direction as tangent, the sign of
/// the v direction against normal × tangent as handedness), made orthogonal to the normal and
/// unit length; where that vanishes, any unit vector orthogonal to the normal with +1.
/// Needs `normals` and `uv0`.
void GenerateTangents(MeshPrimitive& primitive);
