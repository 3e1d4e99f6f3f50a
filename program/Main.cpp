// tovrix <cfgfile> <user#> [LOCAL], or --version or --help alone
#include "program/ProgramMain.h"

int main(int argc, char** argv) { return tovrix::ProgramMain(argc, argv); }
