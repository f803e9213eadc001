#include "amend/amend.h"
#include "platform/real_machine.h"

int main() { return talmero::RunOnRealMachine(talmero::RunAmend); }
