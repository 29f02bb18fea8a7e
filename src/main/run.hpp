// The run of one ravo process, from the command line to the exit status.
#pragma once

namespace ravo {

/// Parses the command line, then loads the store, runs one command and saves. Returns the exit
/// status of a run that only prints the location names; ends the process itself otherwise: on
/// help, version and usage errors, on fatal errors and at the end of the run.
int ravo_main(int argc, char** argv);

}  // namespace ravo
