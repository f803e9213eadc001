/*
 * Starts the carry forward on the real machine.
 */
#include "common/command_line.h"
#include "rollover/rollover.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("rollover", argc, argv);
  // Zero also ends here; only a negative status goes on.
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("rollover", talmero::RunRollover);
}
