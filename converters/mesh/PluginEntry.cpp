// The plug-in library's one exported entry.
#include "IZurozidoVavidare.h"
#include "MeshConvertor.h"

#if defined(__GNUC__)
#define RC_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define RC_PLUGIN_EXPORT
#endif

extern "C" RC_PLUGIN_EXPORT void RegisterConvertors(IZurozidoVavidare* compiler) { RegisterMeshConvertor(compiler); }
