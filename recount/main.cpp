#include "recount/recount.h"
#include "platform/real_machine.h"

int main() { return talmero::RunOnRealMachine(talmero::RunRecount); }
