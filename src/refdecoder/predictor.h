#pragma once

#include <memory>
#include <vector>

#include "refdecoder/block_header.h"
#include "refdecoder/components.h"
#include "refdecoder/machine.h"

namespace refdecoder {

// The model of one block: its components, and the program that computes their contexts after every byte.
class RefBitPredictor {
 public:
  explicit RefBitPredictor(const BlockHeader& header);

  // Without components there is nothing to predict with, and neither function below may be called.
  bool has_components() const { return !components_.empty(); }

  // The probability that the next bit is 1, in units of 1/32768.
  int predict_bit();
  // Learns the bit that was just predicted.
  void update_bit(int bit);

  ProgramWork context_program_work() const { return hcomp_.work(); }

 private:
  void advance(int bit);

  const ModelTables& tables_ = ModelTables::instance();
  RefZPAQL hcomp_;
  std::vector<std::unique_ptr<RefPredictorComponent>> components_;
  BitContext now_;
};

}  // namespace refdecoder
