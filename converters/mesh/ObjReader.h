// Wavefront OBJ through tinyobjloader's streaming parser: faces arrive as index triples, so
// corners are merged by the triples they name before any vertex is built, and the file is
// parsed without the per-face lists a scene graph holds.
#pragma once

#include <string>

#include "MeshModel.h"
#include "ModelFileSystem.h"

/// Reads the OBJ `path` (and the material libraries it names) through `files` into `model`:
/// one primitive per material, polygons fanned into triangles. False with `error` set when
/// the file cannot be read, a face names a vertex that does not exist, or a position is not
/// finite.
bool ReadObjModel(ModelFileSystem& files, const std::string& path, MeshModel& model, std::string& error);
