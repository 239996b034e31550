#include "ModelFormats.h"

const char* const kModelExtensions[] = {"gltf", "glb", "obj", "fbx", "dae", "ply", "stl", "3ds"};
const size_t kModelExtensionCount = sizeof kModelExtensions / sizeof kModelExtensions[0];
