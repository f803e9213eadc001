/*
 * Answers the command line first, and runs the dialogue only when that gives a negative status.
 */
#include "common/command_line.h"
#include "yearstart/yearstart.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("yearstart", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("yearstart", talmero::RunYearstart);
}
