// The program's single way out: every end throws ProgramExit, and main catches it,
// closes the port, restores the terminal and exits with the code.
#pragma once

namespace tovrix {

struct ProgramExit {
  int code;
};

}  // namespace tovrix
