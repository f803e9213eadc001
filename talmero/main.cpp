/*
 * Lets the command line end the program first; only a negative status runs the launcher.
 */
#include "common/command_line.h"
#include "talmero/talmero.h"
#include "platform/real_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("talmero", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnRealMachine("talmero", talmero::RunTalmero);
}
