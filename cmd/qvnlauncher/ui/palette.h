// The launcher's UI palette, shared by the screens and the error dialogs.
#pragma once

#include "ui/geometry.h"

namespace qvn {

inline constexpr colour colorPanel{25, 20, 35};
inline constexpr colour colorBorder{100, 80, 60};
inline constexpr colour colorTitle{220, 200, 160};
inline constexpr colour colorText{180, 180, 180};
inline constexpr colour colorTextDim{140, 120, 90};
inline constexpr colour colorButton{60, 50, 40};
inline constexpr colour colorButtonHover{80, 65, 50};
inline constexpr colour colorButtonText{220, 200, 160};

}  // namespace qvn
