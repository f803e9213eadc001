/*
 * Exits with the command line's status when it is not negative, otherwise runs the sort.
 */
#include "common/command_line.h"
#include "reorder/reorder.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("reorder", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("reorder", talmero::RunReorder);
}
