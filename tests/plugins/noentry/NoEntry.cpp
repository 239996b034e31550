// A library that matches the plug-in file pattern but exports no RegisterConvertors entry: the
// compiler must report it and go on loading the others.
extern "C" __attribute__((visibility("default"))) int ZurozidoVavidareNoEntryMarker() { return 1; }
