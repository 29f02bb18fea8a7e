// The run of one ravo process, from parsing to saving.
#pragma once

namespace ravo {

/// Parses the command line, then loads the store, runs one command and saves. Returns the exit
/// status, or ends the process itself on help, version, usage errors and fatal errors.
int ravo_main(int argc, char** argv);

}  // namespace ravo
