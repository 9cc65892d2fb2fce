#include "dyads/dyad_list.h"

namespace tallymill {

std::string dyadLabel(std::string_view source, std::string_view target) {
  std::string label(source);
  label.append(" -- ");
  label.append(target);
  return label;
}

std::string columnLabel(std::string_view source, std::string_view target) {
  std::string label(source);
  label.append("--");
  label.append(target);
  return label;
}

bool addDyad(DyadList& list, std::string_view source, std::string_view target) {
  for (std::size_t i = 0; i < list.dyadSources.size(); ++i) {
    if (list.dyadTargets[i] == target && list.dyadSources[i] == source) return false;
  }
  list.dyadSources.emplace_back(source);
  list.dyadTargets.emplace_back(target);
  return true;
}

bool removeDyadAt(DyadList& list, std::int32_t position) {
  if (position < 0 || position >= list.dyadCount()) return false;
  const auto at = static_cast<std::ptrdiff_t>(position);
  list.dyadSources.erase(list.dyadSources.begin() + at);
  list.dyadTargets.erase(list.dyadTargets.begin() + at);
  return true;
}

void clearDyads(DyadList& list) {
  list.dyadSources.clear();
  list.dyadTargets.clear();
}

}  // namespace tallymill
