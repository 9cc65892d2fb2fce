#pragma once
// The real event files and scale tables beside the project (the build checks the folder exists).

#include <string>

namespace tallymill::testing {

//! The path of `name` in the real data folder, as in realData("gulf.weis.csv").
inline std::string realData(const std::string& name) { return std::string(TALLYMILL_REAL_DATA) + "/" + name; }

}  // namespace tallymill::testing
