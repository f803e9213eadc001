/*
 * Runs the index rebuild on the real machine, unless the command line is answered with a status of
 * zero or more, which becomes the exit status.
 */
#include "common/command_line.h"
#include "rebuild/rebuild.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("rebuild", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("rebuild", talmero::RunRebuild);
}
