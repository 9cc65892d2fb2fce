#pragma once
// How an event file is to be read: one record that every reader takes, so that a new layout, a
// choice of columns or a new way to divide the work is one more field here.

#include <cstddef>
#include <cstdint>

namespace tallymill {

//! How the chunked reader divides its work.
struct ChunkPlan {
  unsigned threads = 0;                 //!< threads to use; 0 means one per core this process may use
  std::size_t minChunkBytes = 1 << 20;  //!< no chunk is made smaller, so a small file is one chunk
  std::size_t chunksPerThread = 4;      //!< more chunks than threads even out uneven chunks
};

struct EventReadOptions {
  ChunkPlan chunks;
  //! The seed of the readers' code tables; 0 takes the process's random seed. Which ids the
  //! codes get never depends on it.
  std::uint64_t hashSeed = 0;
};

}  // namespace tallymill
