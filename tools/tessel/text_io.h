// Console and argument text for the tessel program: arguments arrive as UTF-8 on every target.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace tessel::cli
