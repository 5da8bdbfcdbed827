#include <iostream>
#include <string>
#include <vector>

#include "denoise_file.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return nalvoro::run_denoise_file(args, std::cout, std::cerr);
}
