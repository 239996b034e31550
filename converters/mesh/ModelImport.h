// The importer's side: a model file (and the files it names) read through Assimp into a
// MeshModel of triangle lists and the nodes that place them, every value checked.
#pragma once

#include <string>

#include "MeshModel.h"
#include "ModelFileSystem.h"
#include "ModelFormats.h"

/// Imports the model `path` (a name `files` serves; its extension picks the reader). The node
/// hierarchy is kept, with a primitive per importer mesh (each node's meshes one MeshGroup,
/// shared by the nodes that draw the same); polygons triangulated, tangents made where a
/// material has a normal map and a mesh none (and normals with them). Points and
/// lines, animation, skins and morph targets are dropped with a warning in `model.warnings`.
/// False with `error` set when the file cannot be read or parsed, names a file that cannot be
/// read, holds no triangles, or holds a position that is not finite, an index out of range or a
/// count beyond what its data holds.
bool ImportModel(ModelFileSystem& files, const std::string& path, MeshModel& model, std::string& error);
