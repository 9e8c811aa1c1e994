// The program's own main, compiled under another name so that a test can run
// it inside a process it watches.
#define main ostrel_program_main
#include "app/main.cpp"
