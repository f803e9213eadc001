/*
 * Runs the balance re-calculation on the real machine, unless AnswerCommandLine returns a status
 * of zero or more, which ends the program with it.
 */
#include "common/command_line.h"
#include "recount/recount.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("recount", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("recount", talmero::RunRecount);
}
