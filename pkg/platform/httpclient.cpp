#include "platform/http.h"

namespace qvn::platform {

Result<httpResponse> httpClient::getFrom(const std::string& url, int64_t, const httpStatusSink& onStatus,
                                         const httpBodySink& sink, const httpCancel* cancel) {
  bool started = false;
  return get(
      url,
      [&](std::string_view chunk) -> Status {
        if (!started) {
          started = true;
          if (auto s = onStatus(200); !s) return s;
        }
        return sink(chunk);
      },
      cancel);
}

}  // namespace qvn::platform
