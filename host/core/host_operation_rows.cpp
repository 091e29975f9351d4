/*
 * Turns rows into table operations that run their function and answer the reply channel before
 * returning, and runs one by name with the reply caught as a result.
 */
#include "host/core/host_operation_rows.h"

#include <string>

#include "base/json_reader.h"

namespace pavaro::host {

void add_operation_rows(HostOperationTable& table, std::span<const OperationRow> rows) {
  for (const auto& row : rows) {
    // A later row with the same name replaces the earlier one. The name is captured as a view, so
    // its characters must outlive the table.
    table.insert_or_assign(std::string(row.name), [name = row.name, run = row.run](
                                                      const Caller& caller, const Payload& payload,
                                                      const ReplyChannel& reply) {
      const Arguments args(name, payload);
      auto answer = run(OperationCall{caller, args});
      if (answer) {
        reply.resolve(std::move(*answer));
      } else {
        reply.reject(answer.error().text);
      }
    });
  }
}

base::Result<nlohmann::json> run_operation(const HostOperationTable& table, std::string_view name,
                                           const Caller& caller, const Payload& payload) {
  const auto found = table.find(name);
  if (found == table.end()) return base::error("no operation " + std::string(name));
  CallReply got;
  // The reply is written to a local, so the operation must answer before it returns.
  found->second(caller, payload, ReplyChannel([&got](CallReply reply) { got = std::move(reply); }));
  if (got.ok) return std::move(got.value);
  return base::error(got.value.is_string() ? got.value.get<std::string>()
                                           : base::write_json(got.value));
}

}  // namespace pavaro::host
