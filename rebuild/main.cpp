#include "rebuild/rebuild.h"
#include "platform/real_machine.h"

int main() { return talmero::RunOnRealMachine(talmero::RunRebuild); }
