/*
 * Hands every argument after the program name, with the standard streams, to reg_tool::run.
 */
#include <iostream>

#include "tools/reg/reg_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return reg_tool::run(args, std::cout, std::cerr, std::cin);
}
