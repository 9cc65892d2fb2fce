#pragma once
// How many threads the parallel steps use.

namespace tallymill {

//! The cores this process may run on (its affinity mask, as taskset sets it), at least one.
unsigned usableCores();

}  // namespace tallymill
