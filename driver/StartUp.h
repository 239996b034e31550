// The program's start-up sequence, from the banner to the end of the run.
#pragma once

/// Runs the whole program; returns the process exit status.
int RunCompiler(int argc, char** argv);
