// Workbook files for the peers.
#include "peer_files.h"

#include <gtest/gtest.h>

#include "support/peer.h"

namespace format_test {

std::string python_script(const char* script) {
  return std::string(tessel_test::python()) + " " +
         tessel_test::shell_quote(std::string(TESSEL_SOURCE_DIR) + "/tests/xls_format/" + script);
}

}  // namespace format_test
