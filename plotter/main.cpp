/*
 * Answers the command line first; only a negative status goes on to start the plotter.
 */
#include "common/command_line.h"
#include "plotter/plotter.h"
#include "platform/graphics_machine.h"

int main(int argc, char** argv) {
  const int status = talmero::AnswerCommandLine("plotter", argc, argv);
  if (status >= 0) return status;
  return talmero::RunOnGraphicsMachine("plotter", talmero::RunPlotter);
}
