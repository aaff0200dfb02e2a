/*
 * Hands the arguments after the program name to regsvr::run and exits with the code it returns.
 */
#include <iostream>

#include "tools/regsvr/regsvr_command.h"

int main(int argc, char** argv) {
    return regsvr::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
