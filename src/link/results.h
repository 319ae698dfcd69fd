// The names of the result codes: one table, for the log writer and for the
// tavcpl_result_name export.
#pragma once

#include <cstdint>

namespace tavcpl::results {

// "RCPL_Ok" … "RCPL_InvalidParameter"; nullptr for a code outside the table.
const char* name(uint32_t code);

}  // namespace tavcpl::results
