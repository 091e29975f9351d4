// How one host operation is written: a row of its family's table, a name and a function that
// reads its arguments and answers a JSON value or an error. A family file holds the rows and
// adds them to the host's one operation table; adding an operation is adding a row.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "base/result.h"
#include "host/core/call_router.h"
#include "host/core/operation_arguments.h"

namespace pavaro::host {

struct OperationCall {
  const Caller& caller;
  const Arguments& args;
};

using OperationFunction = std::function<base::Result<nlohmann::json>(const OperationCall&)>;

struct OperationRow {
  std::string_view name;
  OperationFunction run;
};

// Adds each row as an operation that answers at once: the value resolves the call, an error
// rejects it with its text.
void add_operation_rows(HostOperationTable& table, std::span<const OperationRow> rows);

// Runs one row's function on a payload, as the table would; for tests.
base::Result<nlohmann::json> run_operation(const HostOperationTable& table, std::string_view name,
                                           const Caller& caller, const Payload& payload);

}  // namespace pavaro::host
