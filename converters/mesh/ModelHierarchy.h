// The model's node hierarchy as the output keeps it: checked to be a tree over existing meshes,
// and made lighter where that changes nothing drawn (fewer nodes and fewer draws).
#pragma once

#include <string>

#include "MeshModel.h"

/// Gives a model without nodes one node drawing every primitive as one mesh, then checks that
/// the nodes form a tree whose indices all exist (false with `error` set otherwise). Nodes no
/// root reaches, meshes no node draws and primitives no mesh uses are dropped.
bool CheckHierarchy(MeshModel& model, std::string& error);

/// A leaf node without a transform of its own (an OBJ's groups) draws its mesh into its
/// parent's, where neither mesh is drawn by another node; then the primitives of one material
/// and the same vertex streams in a mesh are merged into one (one draw per material and mesh).
void SimplifyHierarchy(MeshModel& model);

/// True when the node's matrix is the identity.
bool IsIdentity(const MeshNode& node);
