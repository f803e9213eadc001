#include "platform/real_machine.h"
#include "talmero/talmero.h"

int main() { return talmero::RunOnRealMachine(talmero::RunTalmero); }
