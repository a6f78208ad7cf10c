#include "engine/zpaql.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bytecode.h"
#include "engine/config_compiler.h"
#include "engine/engine_support.h"
#include "engine/random_models.h"

namespace engine {
namespace {

TEST(Zpaql, RandomProgramsDoWhatAnInterpreterDoes) {
  std::mt19937 random(7);
  ZPAQL machine;
  int completed = 0;
  for (int round = 0; round < 6000; ++round) {
    const Program program = random_program(random);
    const int hbits = random() % 4, mbits = random() % 10;
    std::vector<uint8_t> inputs = {0, 216, 255};
    for (int i = 0; i < 9; ++i) inputs.push_back(random());

    Interpreter witness(program, hbits, mbits);
    auto outcome = witness.run(0xFFFFFFFF);
    for (const uint8_t input : inputs) {
      if (outcome == Interpreter::Outcome::kHalted) outcome = witness.run(input);
    }
    if (outcome == Interpreter::Outcome::kLooping) continue;

    StringBuffer out;
    machine.set_output(&out);
    machine.init_machine(program, hbits, mbits);
    const std::string error = error_of([&] {
      machine.run(0xFFFFFFFF);
      machine.run_each(inputs);
    });
    machine.flush_output();
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(program.begin(), program.end())));
    ASSERT_EQ(error, outcome == Interpreter::Outcome::kFailed ? "Bad ZPAQL opcode" : "");
    ASSERT_EQ(out.view(), witness.output);
    for (size_t i = 0; i < witness.h.size(); ++i) ASSERT_EQ(machine.h(i), witness.h[i]);
    ASSERT_EQ(machine.work().instructions, witness.instructions);
    completed += error.empty();
  }
  EXPECT_GT(completed, 2000);
}

TEST(Zpaql, CopyLoopsDoWhatAnInterpreterDoes) {
  constexpr int kMBits = 6;
  const std::string fill = "d=a b=0 do *b=b b++ a=b a< 64 while a=d ";
  const std::string last_three_inputs = "b=r 2 c=r 1 r=a 2 d=a a=b r=a 1 ";
  const std::string copy = "do a=*c *b=a b++ c++ a=b a<d while ";
  const std::string copy_out = "do a=*c *b=a out b++ c++ a=b a<d while ";
  const std::string show = "out a=b out a=c out jt 1 out b=0 do a=*b out b++ a=b a< 64 while ";
  const std::string sources[] = {
      fill + last_three_inputs + copy + show,  // C, B and D in every order, also beyond the end of M
      fill + last_three_inputs + copy_out + show,
      fill + last_three_inputs + "a> 40 jt 1 " + copy + show,  // a jump into the loop
      "c=0 *c=a b= 5 d=a " + copy_out,                         // the output buffer fills up during a copy
  };
  std::mt19937 random(1);
  std::vector<uint8_t> inputs(3000);
  for (uint8_t& input : inputs) input = random() % 72;

  for (const std::string& source : sources) {
    const Program program = program_of(source + "halt");
    Interpreter witness(program, 0, kMBits);
    for (const uint8_t input : inputs) ASSERT_EQ(witness.run(input), Interpreter::Outcome::kHalted);
    StringBuffer out;
    ZPAQL machine;
    machine.set_output(&out);
    machine.init_machine(program, 0, kMBits);
    machine.run_each(inputs);
    machine.flush_output();
    EXPECT_TRUE(out.view() == witness.output) << source;
    EXPECT_EQ(machine.work().instructions, witness.instructions) << source;
  }
}

// Declared memory earns nothing beyond the output limit: a loop over a large M stops as soon as one over a single byte.
// The budget is checked at every jump back, so a loop stops at the round that goes beyond it.
TEST(Zpaql, TheWorkBudgetEndsEveryLoopAtTheRoundBeyondIt) {
  const std::string copy = "do a=*c *b=a b++ c++ a=b a<d while ";
  const struct {
    std::string source;
    int mbits;
  } kLoops[] = {
      {"jmp -2", 0},
      {"a++ lj 0", 24},
      {"do b= 8 c=0 d= 200 " + copy + "forever", 8},  // copies four bytes at a time
      {"d=a a= 250 do a-- a> 0 while halt", 0},       // more instructions in each run than the run earns
      {"d=a a= 250 do a-- a> 0 while halt", 24},
      {"d=a a= 250 do a-- a> 0 while out halt", 0},  // each byte put out earns some more
  };
  const std::vector<uint8_t> inputs(100'000, 'x');
  for (const auto& [source, mbits] : kLoops) {
    StringBuffer out;
    ZPAQL machine;
    machine.set_output(&out);
    machine.limit_output(inputs.size());
    machine.init_machine(program_of(source), 24, mbits);
    EXPECT_EQ(error_of([&] { machine.run_each(inputs); }), "ZPAQL work budget exceeded") << source;
    const MachineWork work = machine.work();
    constexpr uint64_t kLargestCharge = 24;  // the round of `forever`, or a run up to its halt
    EXPECT_GT(work.instructions, work.allowance) << source;
    EXPECT_LE(work.instructions, work.allowance + kLargestCharge) << source;
    EXPECT_EQ(work.advance, std::min(inputs.size(), size_t{1} << mbits)) << source;
    EXPECT_EQ(work.allowance,
              work_budget::allowance(work.runs, work.output, work.advance, work.components, work.length))
        << source;
  }
}

// Output earns instructions up to the limit, and the byte beyond it is damage however it is put out.
TEST(Zpaql, OutputBeyondTheLimitEndsTheRun) {
  const std::string copy_out = "do a=*c *b=a out b++ c++ a=b a<d while ";
  const std::string sources[] = {
      "do a++ out forever",
      "do b= 8 c=0 d= 200 " + copy_out + "forever",
      "out halt",
  };
  constexpr uint64_t kLimit = 50'000;
  const std::vector<uint8_t> inputs(100'000, 'x');
  for (const std::string& source : sources) {
    StringBuffer out;
    ZPAQL machine;
    machine.set_output(&out);
    machine.limit_output(kLimit);
    machine.init_machine(program_of(source), 0, 8);
    EXPECT_EQ(error_of([&] {
                machine.run_each(inputs);
                machine.flush_output();
              }),
              "output overflow")
        << source;
    EXPECT_LE(out.size(), kLimit) << source;
  }
  // Up to the limit, exactly.
  StringBuffer out;
  ZPAQL machine;
  machine.set_output(&out);
  machine.limit_output(inputs.size());
  machine.init_machine(program_of("out halt"), 0, 0);
  machine.run_each(inputs);
  machine.flush_output();
  EXPECT_EQ(out.size(), inputs.size());
}

TEST(Zpaql, EachRunAddsToTheWorkBudget) {
  ZPAQL machine;
  machine.init_machine(program_of("a= 30 do a-- a> 0 while halt"), 0, 0);
  const std::vector<uint8_t> inputs(100'000, 'x');
  machine.run_each(inputs);
  machine.run_each(inputs);
  EXPECT_EQ(machine.work().runs, 2 * inputs.size());
  // 29 jumps back over 4 positions, and the 8 up to the halt.
  EXPECT_EQ(machine.work().instructions, (29 * 4 + 8) * 2 * inputs.size());
}

TEST(Zpaql, TranslatesTheLargestPrograms) {
  ZPAQL machine;
  // Each branch's way to the next reader of F is the whole rest of the program.
  machine.init_machine(program_of(repeat("a== 1 jt 0 lj 35000 ", 5000) + repeat("*d++ b! ", 15000) + "halt"), 0, 0);
  machine.run(0);
  EXPECT_EQ(machine.h(0), 15000u);
}

TEST(Zpaql, LoadingTheSameProgramAgainStartsFromZero) {
  const Program program = program_of("jt 1 out a=r 3 a++ r=a 3 *b++ a+=*b b++ c++ d++ a+=c a+=d hashd out a==a halt");
  ZPAQL machine;
  StringBuffer first, second;
  for (StringBuffer* out : {&first, &second}) {
    machine.set_output(out);
    machine.init_machine(program, 0, 2);
    machine.run_each(std::vector<uint8_t>(9, 'x'));
    out->put(static_cast<int>(machine.h(0)));
    machine.flush_output();
    machine.run('!');  // never flushed
  }
  EXPECT_EQ(first.view(), second.view());
}

template <typename Error>
struct FailingWriter final : Writer {
  void put(int) override { throw Error(); }
};

TEST(Zpaql, AFailingWriterEndsTheRunAndLeavesTheMachineUsable) {
  const std::vector<uint8_t> inputs(3 * MachineState::kOutBufferSize + 5, 'x');
  ZPAQL machine;
  machine.init_machine(program_of("out halt"), 0, 0);

  FailingWriter<std::bad_alloc> no_memory;
  machine.set_output(&no_memory);
  EXPECT_THROW(machine.run_each(inputs), std::bad_alloc);
  FailingWriter<int> broken;
  machine.set_output(&broken);
  EXPECT_EQ(error_of([&] { machine.run_each(inputs); }), "Write error");

  StringBuffer out;
  machine.set_output(&out);
  machine.run_each(inputs);
  EXPECT_EQ(out.size(), inputs.size() - 5);
  machine.flush_output();
  EXPECT_EQ(out.view(), std::string(inputs.size(), 'x'));
}

}  // namespace
}  // namespace engine
