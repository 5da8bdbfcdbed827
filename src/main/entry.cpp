// Process entry: hands the arguments to run_program and ends with its exit code.
#include <string_view>
#include <vector>

#include "main/program.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv, argv + argc);
    return nalvoro::run_program(args);
}
