// The program qv7.
#include "app/shell/main/Program.h"

int main(int argc, char** argv) { return qv7::RunProgram(argc, argv); }
