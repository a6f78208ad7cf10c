#pragma once

#include <cstdint>
#include <string>

struct LastPiece {
  std::string path;        // empty when no part matches
  int64_t total_size = 0;  // of all matching parts
};

// The last part of the series "FOLDER/N_????????.zpaq". A name without '?' is its own last piece.
LastPiece find_last_piece(const std::string& pattern);
