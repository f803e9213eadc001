/*
 * Answers the command line first; only a negative status goes on to the amendment.
 */
#include "common/command_line.h"
#include "amend/amend.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("amend", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("amend", talmero::RunAmend);
}
