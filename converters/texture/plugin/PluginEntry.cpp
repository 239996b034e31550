// The plug-in library's exported entries.
#include "ISourceSets.h"
#include "IZurozidoVavidare.h"
#include "plugin/TextureConvertor.h"

#if defined(__GNUC__)
#define RC_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define RC_PLUGIN_EXPORT
#endif

extern "C" RC_PLUGIN_EXPORT void RegisterConvertors(IZurozidoVavidare* compiler) {
  RegisterTextureConvertor(compiler);
}

extern "C" RC_PLUGIN_EXPORT ISourceSets* GetSourceSets(IConvertor* convertor) {
  return TextureSourceSetsOf(convertor);
}
