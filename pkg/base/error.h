// Error values: operations that can fail return a result or an Error, never throw.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qvn {

// An error's text and, when it wraps another, the cause. text() is the whole
// chain as the player or operator reads it: "create temp file: access denied".
class Error {
 public:
  explicit Error(std::string text, int systemCode = 0);

  const std::string& text() const { return text_; }
  // The wrapped error, or null when this is the root.
  const Error* cause() const { return cause_.get(); }
  // errno natively, the Win32 error code on Windows; 0 when not a system error.
  // A wrapping error reports its root's code.
  int systemCode() const { return systemCode_; }

  friend Error wrap(std::string_view context, Error cause);
  friend Error annotate(Error cause, std::string_view detail);

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  int systemCode_ = 0;
};

// "context: cause text"
Error wrap(std::string_view context, Error cause);

// "cause text: detail", for errors whose fixed text leads and whose details
// follow: "packet too long: 4096 bytes (max 4095)". The cause stays reachable.
Error annotate(Error cause, std::string_view detail);

// A value or an Error. The type itself is [[nodiscard]], so that a result or a
// status nobody looks at is a warning at every call, whatever the called
// function's own declaration says; a failure that may rightly be dropped is
// dropped in the open, with (void).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};
// Success, or an Error.
using Status = Result<void>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) { return fail(Error(std::move(text))); }

}  // namespace qvn
