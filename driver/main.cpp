#include "driver/StartUp.h"

int main(int argc, char** argv) { return RunCompiler(argc, argv); }
