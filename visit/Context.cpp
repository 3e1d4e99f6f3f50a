#include "visit/Context.h"

#include <stdexcept>

namespace tovrix {

HostFileEvents& Context::events() {
  // A visit put together without its file messages is a wiring fault, not a
  // condition of the host's files.
  if (fileEvents == nullptr) throw std::logic_error("the visit has no file events");
  return *fileEvents;
}

}  // namespace tovrix
