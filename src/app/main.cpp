/*
 * Hands the arguments to RunProgram() and returns its exit code.
 */
#include "app/programmain.h"

int main(int argc, char** argv) {
    return orbipix::RunProgram(argc, argv);
}
