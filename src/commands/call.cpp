/*
 * Passes a command's outcome to its Reply, as either a value or an error message.
 */
#include "commands/call.hpp"

namespace fw::commands {

void answer(Reply& reply, const Result<strict_json::Value>& result) {
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(result.error().message);
  }
}

}  // namespace fw::commands
