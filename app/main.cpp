// The process entry: hands over to the engine's start-up road, which never
// returns (the process always ends through exit). No argument is read.
#include "engine/main_loop.h"

int main() { runEngine(); }
