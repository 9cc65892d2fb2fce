#pragma once
// The scale tables that come with Tallymill, found by name: "weis-goldstein" is the file
// weis-goldstein.csv in the first folder that holds it. An installed program looks in
// share/tallymill/scales beside its own bin folder, so a prefix can be moved whole; a program
// run from its build tree also looks in the source tree's data/scales.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

//! The path of the built-in table `name` (with or without ".csv"): the first of `folders` that
//! holds a regular file of that name. A name is letters, digits, '-', '_' and '.', and does not
//! begin with '.', so that it can never reach outside the folders; any other name finds nothing.
std::optional<std::string> findBuiltinScale(std::string_view name, const std::vector<std::string>& folders);

//! The folders the running program searches, in order: <exe dir>/../share/tallymill/scales, then,
//! when the program lies inside its build tree, the source tree's data/scales. Folders that do
//! not exist are listed too; findBuiltinScale passes over them.
std::vector<std::string> builtinScaleFolders();

//! The first of builtinScaleFolders() that is a folder, if any: where the window's scale dialog
//! starts before a scale file has been loaded.
std::optional<std::string> builtinScaleFolder();

//! What a --scale value names: the value itself, unless it has no '/', nothing exists at that
//! path, and a built-in table of that name is found in `folders`; then that table's path.
std::string scaleArgumentPath(std::string_view value, const std::vector<std::string>& folders);

}  // namespace tallymill
