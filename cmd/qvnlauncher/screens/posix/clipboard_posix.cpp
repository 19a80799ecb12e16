/*
 * Hands every caller the same in-process clipboard, created on first use.
 */
#include "screens/clipboard.h"

namespace qvn {

clipboard& systemClipboard() {
  static memoryClipboard board;
  return board;
}

}  // namespace qvn
