#include "platform/real_machine.h"
#include "yearstart/yearstart.h"

int main() { return talmero::RunOnRealMachine(talmero::RunYearstart); }
