// Workbook files and scripts for the peers of the formatting suite.
#pragma once

#include <filesystem>
#include <string>

#include "support/workbook_files.h"

namespace format_test {

using tessel_test::load_corpus_file;
using tessel_test::save_for_peer;

// "/usr/bin/python3 'tests/xls_format/<script>'"
std::string python_script(const char* script);

}  // namespace format_test
