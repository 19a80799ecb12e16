/*
 * Builds errors and chains them; the new text and system code are copied from the cause before it
 * is moved into shared, constant storage.
 */
#include "base/error.h"

namespace qvn {

Error::Error(std::string text, int systemCode) : text_(std::move(text)), systemCode_(systemCode) {}

Error wrap(std::string_view context, Error cause) {
  Error e(std::string(context) + ": " + cause.text(), cause.systemCode());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error annotate(Error cause, std::string_view detail) {
  Error e(cause.text() + ": " + std::string(detail), cause.systemCode());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace qvn
