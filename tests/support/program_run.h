// Runs the whole program on a simulated PC, as its process would run.
#pragma once

#include <string>
#include <vector>

#include "shell/program.h"
#include "support/sim_pc.h"

namespace zt::test {

// How a run of the program ended.
struct RunResult {
    enum class End { exit, break_key, out_of_keys } end = End::exit;
    int exit_code = -1;
};

// Runs main with these arguments (the program's name is added in front).
inline RunResult run_program(Program& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ZTDOCS"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunResult result;
    try {
        result.exit_code = program.run(argv);
    } catch (const SimBreak&) {
        result.end = RunResult::End::break_key;
    } catch (const SimEndOfInput&) {
        result.end = RunResult::End::out_of_keys;
    } catch (const SimExit& exit) {
        result.exit_code = exit.code;
    }
    return result;
}

}  // namespace zt::test
