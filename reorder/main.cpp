#include "reorder/reorder.h"
#include "platform/real_machine.h"

int main() { return talmero::RunOnRealMachine(talmero::RunReorder); }
