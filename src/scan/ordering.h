#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/index.h"

// The text that -orderby sorts a record by: g_orderby with its key words replaced by the record's values.
std::string orderby_key(const std::string& name, const DT& record);
// By key (reversed under -desc), then by ascending name.
bool orderby_compare(const std::string& key_a, const std::string& name_a, const std::string& key_b,
                     const std::string& name_b);

// Sorts iterators or pointers to DTMap entries by -orderby, building each key once.
template <typename Position>
void sort_by_orderby(std::vector<Position>& positions) {
  std::vector<std::pair<std::string, Position>> keyed;
  keyed.reserve(positions.size());
  for (const Position& position : positions)
    keyed.emplace_back(orderby_key(position->first, position->second), position);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return orderby_compare(a.first, a.second->first, b.first, b.second->first);
  });
  std::transform(keyed.begin(), keyed.end(), positions.begin(), [](const auto& entry) { return entry.second; });
}

// By the work value `data`, then by name.
inline constexpr auto size_name_less = [](const auto& a, const auto& b) {
  return a->second.data != b->second.data ? a->second.data < b->second.data : a->first < b->first;
};

// Orders records with a `size` and a `name` by both.
inline constexpr auto chunk_key_less = [](const auto& a, const auto& b) {
  return a.size != b.size ? a.size < b.size : a.name < b.name;
};
