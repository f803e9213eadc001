#include "plotter/plotter.h"
#include "platform/real_machine.h"

int main() { return talmero::RunOnRealMachine(talmero::RunPlotter); }
